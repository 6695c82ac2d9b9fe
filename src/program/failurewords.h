// The words of the readers' failures: which message each kind of
// ReadFailure ends the run with, and on which console stream; and the form
// of a message that ends in the system's description of an error.
#pragma once

#include "base/failure.h"

#include <string>
#include <string_view>

// Ends the run with the message of `failure`, met in the input named
// `inputName`.
[[noreturn]] void failWith(const ReadFailure& failure, const std::string& inputName);

// The value of `result`; a result without one ends the run with its
// failure's message.
template <typename T>
const T& valueOrFail(const Expected<T>& result, const std::string& inputName)
{
    if (!result)
        failWith(result.failure(), inputName);
    return *result;
}

// Ends the run with the system-error form: `prefix`, ": ", the description
// of the error number `errorNumber` ("No error" for 0), on the error stream.
[[noreturn]] void failWithSystemError(std::string_view prefix, int errorNumber);
