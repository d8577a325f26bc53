// The seven functions of TRESKO.h, listed once. Everything that names,
// counts or walks them (the pass's function table, the simulated board, the
// runner's figures) is made from this list, so that none can fall out of step.
#pragma once

#include "TRESKO.h"

#include <array>
#include <cstddef>
#include <string_view>

/// X(name) for each function, in the order a pass calls them.
#define TRESKO_FUNCTIONS(X) \
    X(ResolveDeviceIndex)   \
    X(QueryDeviceInfo)      \
    X(DIO_ConfigureEx)      \
    X(DIO_StreamSetClocks)  \
    X(DIO_StreamOpen)       \
    X(DIO_StreamFrame)      \
    X(DIO_StreamClose)

namespace tresko {

/// One of the library's functions, named as the library exports it.
enum class Function {
#define TRESKO_ENUMERATOR(name) name,
    TRESKO_FUNCTIONS(TRESKO_ENUMERATOR)
#undef TRESKO_ENUMERATOR
};

/// Every function, in the order a pass calls them.
inline constexpr std::array kFunctions = {
#define TRESKO_LISTED(name) Function::name,
    TRESKO_FUNCTIONS(TRESKO_LISTED)
#undef TRESKO_LISTED
};

inline constexpr std::size_t kFunctionCount = kFunctions.size();

/// The exported name of a function, e.g. "DIO_StreamOpen".
constexpr std::string_view Name(Function function)
{
    constexpr std::array<std::string_view, kFunctionCount> names = {
#define TRESKO_NAMED(name) #name,
        TRESKO_FUNCTIONS(TRESKO_NAMED)
#undef TRESKO_NAMED
    };
    return names[static_cast<std::size_t>(function)];
}

/// The position of a function in kFunctions, for tables indexed by function.
constexpr std::size_t Index(Function function)
{
    return static_cast<std::size_t>(function);
}

}  // namespace tresko
