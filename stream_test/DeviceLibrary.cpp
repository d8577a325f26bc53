#include "DeviceLibrary.h"

namespace streamtest {

const DeviceLibrary& DeviceLibrary::Imported()
{
    static const DeviceLibrary imported{
        &::ResolveDeviceIndex, &::QueryDeviceInfo, &::DIO_ConfigureEx, &::DIO_StreamSetClocks,
        &::DIO_StreamOpen,     &::DIO_StreamFrame, &::DIO_StreamClose,
    };
    return imported;
}

}  // namespace streamtest
