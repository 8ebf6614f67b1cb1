// The attachment's exceptions: each logs its message when it is built.
// BZVQVIA_Exception derives from BZVQVIA_PrimException, so a handler for the
// base catches both.
#pragma once

#include <string>
#include <vector>

#include "qvattach/bzvos.h"

class BzvLogger;
class BzvLogClient;

class BZVQVIA_PrimException : public BZVOS {
public:
    // Logs number as an error record through logger (when given) with the
    // system error code and value as its two inserts.
    BZVQVIA_PrimException(BzvLogger* logger, int processType, const char* object, const char* function, long line,
                          int number, long systemError, long value);
    // The bare form: an error code (14: no memory, 9: no log file) and a value.
    BZVQVIA_PrimException(int code, long value);
    int number() const { return number_; }
    long systemError() const { return systemError_; }
    long value() const { return value_; }
    const std::string& object() const { return object_; }
    const std::string& function() const { return function_; }

protected:
    BZVQVIA_PrimException() = default;
    int processType_ = 1;
    std::string object_, function_;
    long line_ = 0;
    int number_ = 0;
    long systemError_ = 0;
    long value_ = 0;
};

class BZVQVIA_Exception : public BZVQVIA_PrimException {
public:
    // Logs number as an error record through client (when given) with up to ten inserts.
    BZVQVIA_Exception(BzvLogClient* client, int processType, const char* object, const char* function, long line,
                      int number, const char* text, const std::vector<std::string>& inserts = {});
    const std::string& text() const { return text_; }

private:
    std::string text_;
};
