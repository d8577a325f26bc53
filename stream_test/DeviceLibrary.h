// The seven driver-library operations a pass calls, as a replaceable table.
#pragma once

#include "TRESKO.h"

namespace streamtest {

/// The driver library's operations, with the library's own signatures.
/// Imported() gives the functions bound from TRESKO at load time; tests and
/// tools may hand a pass a table of their own.
struct DeviceLibrary {
    decltype(&::ResolveDeviceIndex) ResolveDeviceIndex;
    decltype(&::QueryDeviceInfo) QueryDeviceInfo;
    decltype(&::DIO_ConfigureEx) DIO_ConfigureEx;
    decltype(&::DIO_StreamSetClocks) DIO_StreamSetClocks;
    decltype(&::DIO_StreamOpen) DIO_StreamOpen;
    decltype(&::DIO_StreamFrame) DIO_StreamFrame;
    decltype(&::DIO_StreamClose) DIO_StreamClose;

    /// The functions of the TRESKO library the program was linked against.
    static const DeviceLibrary& Imported();
};

}  // namespace streamtest
