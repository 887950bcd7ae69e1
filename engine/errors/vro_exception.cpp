/*
 * Constructs the engine exception, storing a null message as empty and giving the one-argument
 * form code 0.
 */
#include "engine/errors/vro_exception.h"

vro_exception::vro_exception(std::uint32_t code, const char* message)
    : message_(message ? message : ""), code_(code) {}

vro_exception::vro_exception(const char* message) : vro_exception(0, message) {}
