#pragma once
#include <stdexcept>
#include <string>

namespace quorvel::support {

// Base of every failure the units raise; kind() is the short name used in log lines.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept { return "Error"; }
};

// Base may be a qualified name (support::Error): the alias lets its constructors be inherited.
#define QUORVEL_DEFINE_ERROR(Name, Base)                             \
    class Name : public Base {                                       \
        using BaseType = Base;                                       \
                                                                     \
      public:                                                        \
        using BaseType::BaseType;                                    \
        const char* kind() const noexcept override { return #Name; } \
    }

QUORVEL_DEFINE_ERROR(IOError, Error);
QUORVEL_DEFINE_ERROR(JSONError, Error);

// The short kind name of any exception: ours, or a generic one for the rest.
const char* kind_of(const std::exception& e) noexcept;

}  // namespace quorvel::support
