"""Speex wide-band frames through Debian's libspeex, for the demo servers.

The SDK's protocol carries one 70-byte frame (wide-band, quality 8) per 320
samples of 16 kHz, 16-bit, mono, little-endian PCM."""
import ctypes
import ctypes.util

FRAME_SAMPLES = 320
FRAME_PCM_BYTES = FRAME_SAMPLES * 2
FRAME_BYTES = 70

_SPEEX_MODEID_WB = 1
_SPEEX_SET_QUALITY = 4
_BITS_STRUCT_BYTES = 128  # larger than struct SpeexBits on every ABI

_lib = ctypes.CDLL(ctypes.util.find_library("speex") or "libspeex.so.1")
_lib.speex_lib_get_mode.restype = ctypes.c_void_p
_lib.speex_lib_get_mode.argtypes = [ctypes.c_int]
_lib.speex_encoder_init.restype = ctypes.c_void_p
_lib.speex_encoder_init.argtypes = [ctypes.c_void_p]
_lib.speex_decoder_init.restype = ctypes.c_void_p
_lib.speex_decoder_init.argtypes = [ctypes.c_void_p]
_lib.speex_encoder_ctl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
_lib.speex_encoder_destroy.argtypes = [ctypes.c_void_p]
_lib.speex_decoder_destroy.argtypes = [ctypes.c_void_p]
_lib.speex_bits_init.argtypes = [ctypes.c_void_p]
_lib.speex_bits_destroy.argtypes = [ctypes.c_void_p]
_lib.speex_bits_reset.argtypes = [ctypes.c_void_p]
_lib.speex_encode_int.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_lib.speex_bits_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.speex_bits_read_from.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.speex_decode_int.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]


class _Coder:
    def __init__(self, init, destroy):
        self._destroy = destroy
        self._state = init(_lib.speex_lib_get_mode(_SPEEX_MODEID_WB))
        self._bits = ctypes.create_string_buffer(_BITS_STRUCT_BYTES)
        _lib.speex_bits_init(self._bits)

    def close(self):
        if self._state:
            _lib.speex_bits_destroy(self._bits)
            self._destroy(self._state)
            self._state = None

    def __del__(self):
        self.close()


class Encoder(_Coder):
    def __init__(self, quality=8):
        super().__init__(_lib.speex_encoder_init, _lib.speex_encoder_destroy)
        value = ctypes.c_int(quality)
        _lib.speex_encoder_ctl(self._state, _SPEEX_SET_QUALITY, ctypes.byref(value))

    def encode_frame(self, pcm):
        """One frame of exactly 640 PCM bytes to its Speex bytes."""
        samples = (ctypes.c_int16 * FRAME_SAMPLES).from_buffer_copy(pcm)
        _lib.speex_bits_reset(self._bits)
        _lib.speex_encode_int(self._state, samples, self._bits)
        out = ctypes.create_string_buffer(200)
        size = _lib.speex_bits_write(self._bits, out, len(out))
        return out.raw[:size]

    def encode(self, pcm):
        """All of a PCM text to frames; the last frame is padded with silence."""
        if len(pcm) % FRAME_PCM_BYTES:
            pcm += b"\0" * (FRAME_PCM_BYTES - len(pcm) % FRAME_PCM_BYTES)
        return [self.encode_frame(pcm[i:i + FRAME_PCM_BYTES])
                for i in range(0, len(pcm), FRAME_PCM_BYTES)]


class Decoder(_Coder):
    def __init__(self):
        super().__init__(_lib.speex_decoder_init, _lib.speex_decoder_destroy)

    def decode_frame(self, frame):
        """One Speex frame to 640 PCM bytes, or None when it does not decode."""
        _lib.speex_bits_read_from(self._bits, frame, len(frame))
        samples = (ctypes.c_int16 * FRAME_SAMPLES)()
        if _lib.speex_decode_int(self._state, self._bits, samples) != 0:
            return None
        return bytes(samples)
