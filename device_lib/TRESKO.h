/*
 * TRESKO.h - the board vendor's driver library TRESKO.dll, as this program
 * calls it.
 *
 * Only what the program passes and reads back is declared here. Every
 * function that returns a result code returns 0 on success and a non-zero
 * failure code otherwise; what each code means is the library's own affair.
 * The library is imported by name, so the same declarations bind to the
 * vendor's library or to the project's simulated one.
 */
#ifndef TRESKO_H
#define TRESKO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Device selector asking ResolveDeviceIndex for the first board found. */
#define diFirst ((uint32_t)0xFFFFFFFEu)

/** Device indexes 0..31 name a board; anything at or above this means none. */
#define TRESKO_MAX_DEVICES ((uint32_t)32u)

/**
 * Resolves a device selector (such as diFirst) to a device index.
 * Returns 0..31 for a board, 32 or more (typically 0xFFFFFFFF) for none.
 */
uint32_t ResolveDeviceIndex(uint32_t deviceSelector);

/**
 * Reads a board's product ID and name.
 * nameSize holds the capacity of name in bytes on entry and the name's
 * length in bytes on return. The name is 8-bit text in the system's ANSI
 * code page and is not necessarily NUL-terminated. reserved1 and reserved2
 * are passed as null. Returns a result code; the outputs are valid only
 * when it is 0.
 */
uint32_t QueryDeviceInfo(uint32_t deviceIndex, uint32_t *productId,
                         uint32_t *nameSize, char *name,
                         void *reserved1, void *reserved2);

/**
 * Configures the board's digital I/O from a one-byte setting, a four-byte
 * block and a second one-byte setting.
 */
uint32_t DIO_ConfigureEx(uint32_t deviceIndex, uint8_t *settingA,
                         uint8_t *block, uint8_t *settingB);

/** Sets the two stream clocks, in that order. Returns a result code. */
uint32_t DIO_StreamSetClocks(uint32_t deviceIndex, double *firstClock,
                             double *secondClock);

/** Opens the board's stream. Returns a result code. */
uint32_t DIO_StreamOpen(uint32_t deviceIndex, uint32_t flag);

/**
 * Hands one frame to an open stream. sampleCount counts 16-bit samples,
 * not bytes. frameCounter points at a 32-bit counter owned by the caller.
 * Returns a result code.
 */
uint32_t DIO_StreamFrame(uint32_t deviceIndex, uint32_t sampleCount,
                         uint16_t *samples, uint32_t *frameCounter);

/** Closes the board's stream. Returns a result code. */
uint32_t DIO_StreamClose(uint32_t deviceIndex);

#ifdef __cplusplus
}
#endif

#endif /* TRESKO_H */
