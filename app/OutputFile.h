#pragma once
// A file that appears under its name only once it is complete: written under a hidden temporary name
// in the same folder and renamed into place by commit(). Until then an existing file of that name is
// left as it was; the temporary file is removed on failure and on the usual interrupting signals.

#include <cstdio>
#include <string>

class OutputFile {
public:
    // Raises EFCreateError when the temporary file cannot be made beside `path`.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return file_; }

    // Closes the file with the permissions a newly created one gets and gives it its name; raises
    // EFCreateError when that fails.
    void commit();

private:
    void discard();

    std::string path_;
    std::FILE* file_ = nullptr;
};
