// How the simulated library tells the program that loaded it that it
// refused its scenario (TRESKO_SIM mistyped), beyond the seven functions it
// shares with the vendor's library, which offer no way to say so: it sets
// this environment variable in its own process to what is wrong. The
// vendor's library never sets it, and a program clears what it inherited
// before its first call, so that only the library it loaded can tell it.
#pragma once

namespace tresko_sim {

inline constexpr char kRefusedVariable[] = "TRESKO_SIM_REFUSED";

}  // namespace tresko_sim
