#include "app/ProgressLine.h"

#include <unistd.h>

namespace {

// Redrawn at most this often, and once more for the last picture: a terminal need not be flooded.
constexpr std::chrono::milliseconds kRedraw{100};

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, int total)
    : ProgressLine(out, total, ::isatty(::fileno(out)) == 1 && total > kFew) {}

ProgressLine::ProgressLine(std::FILE* out, int total, bool shown) : out_(out), total_(total), shown_(shown) {}

ProgressLine::~ProgressLine() {
    const std::lock_guard lock(mutex_);
    clear();
}

void ProgressLine::finished(const std::string& failure) {
    const std::lock_guard lock(mutex_);
    if (!failure.empty()) {
        clear();
        std::fprintf(out_, "%s\n", failure.c_str());
        std::fflush(out_);
        ++failed_;
    }
    ++done_;
    const Clock::time_point now = Clock::now();
    if (!failure.empty() || done_ == total_ || now - drawn_ >= kRedraw) draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
    if (!shown_) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(out_, "\r\033[Kkeyblend-compose: %d/%d pictures, %d failed, %.1f a second", done_, total_, failed_,
                 seconds > 0 ? done_ / seconds : 0.0);
    std::fflush(out_);
}

void ProgressLine::clear() {
    if (!shown_ || done_ == 0) return;  // nothing drawn yet: the first picture done draws the line
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
}
