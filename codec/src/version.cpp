// CodecVersion: the release this library was built from, for programs that load it shared.
#include "qor/codec.h"

extern "C" uint32_t CodecVersion(void) { return QOR_VERSION_NUMBER; }
