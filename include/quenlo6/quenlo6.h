#ifndef QUENLO6_QUENLO6_H_
#define QUENLO6_QUENLO6_H_

// The whole exported interface of the quenlo6 speech SDK.
#include "quenlo6/export.h"
#include "quenlo6/host_settings.h"
#include "quenlo6/hx_serial_port_api.h"
#include "quenlo6/online_recognizer_helper.h"
#include "quenlo6/online_tts_helper.h"
#include "quenlo6/parameter.h"
#include "quenlo6/rux_keys.h"
#include "quenlo6/service.h"
#include "quenlo6/speech_rux.h"

#endif  // QUENLO6_QUENLO6_H_
