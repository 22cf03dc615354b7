#pragma once
// The message of the exception that a piece of code raises, for tests that compare the texts.

#include <string>

namespace support {

template <class Exception, class Body>
std::string message_of(Body body) {
    try {
        body();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

}  // namespace support
