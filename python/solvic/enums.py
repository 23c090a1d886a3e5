"""The named values of the C API, and of the virtual unit's control functions, as IntEnums."""

from __future__ import annotations

import enum


class State(enum.IntEnum):
    """SOLVIC_STATE: a 0/1 switch. Every switch setting also takes ``True`` and ``False``."""

    OFF = 0
    ON = 1


class AutoPreset4k30(enum.IntEnum):
    """SOLVIC_AUTOPRESET4K30: an index into the unit's 4K30 preset list."""

    PRESET_0 = 0
    PRESET_1 = 1
    PRESET_2 = 2
    PRESET_3 = 3


class AutoPreset4k60(enum.IntEnum):
    """SOLVIC_AUTOPRESET4K60: an index into the unit's 4K60 preset list."""

    PRESET_0 = 0
    PRESET_1 = 1
    PRESET_2 = 2
    PRESET_3 = 3


class AutoPreset4k60Hdr(enum.IntEnum):
    """SOLVIC_AUTOPRESET4K60HDR: an index into the unit's 4K60 HDR preset list."""

    PRESET_0 = 0
    PRESET_1 = 1
    PRESET_2 = 2
    PRESET_3 = 3
    PRESET_4 = 4


class ScalePortCs(enum.IntEnum):
    """SOLVIC_SCALEPORT_CS: the CS code of a scaler entry."""

    CS_0 = 0
    CS_1 = 1
    CS_2 = 2
    CS_3 = 3
    CS_4 = 4
    CS_5 = 5
    CS_6 = 6
    CS_7 = 7
    CS_8 = 8


class ScalePortDc(enum.IntEnum):
    """SOLVIC_SCALEPORT_DC: the DC code of a scaler entry."""

    DC_0 = 0
    DC_1 = 1
    DC_2 = 2
    DC_3 = 3
    DC_4 = 4


class ScalePortReso(enum.IntEnum):
    """SOLVIC_SCALEPORT_RESO: the resolution code of a scaler entry."""

    RESO_0 = 0
    RESO_1 = 1


class Failure(enum.IntEnum):
    """SOLVIC_FAILURE: why the last call failed."""

    NONE = 0
    ARGUMENT = 1  # refused before anything was sent
    BRIDGE_LIBRARY = 2  # the bridge library or one of its functions is missing
    NO_UNIT = 3  # no attached device has the unit's serial
    OPEN = 4  # the unit was found but could not be opened
    WRITE = 5  # the bridge did not write the request
    NO_ANSWER = 6  # no answer within the window
    SHORT_ANSWER = 7  # an answer shorter than the request needs
    REFUSED = 8  # an answer whose echo byte is not the expected one
    READ = 9  # the bridge's queue query or read reported failure


class TraceDirection(enum.IntEnum):
    """SOLVIC_TRACE_DIRECTION: what a trace record shows."""

    SENT = 0
    RECEIVED = 1
    OPENED = 2
    CLOSED = 3


class Parameter(enum.IntEnum):
    """The unit's parameter ids: what each setting sends (and what the virtual unit reports)."""

    INPUT_PORT = 0x19
    AUTO_SWITCH = 0x1A
    AUTO_SWITCH_PRIO = 0x1B
    SCALE = 0x1C
    EDID_MODE = 0x1D
    HDCP_LEVEL = 0x1E
    EDID_ALGO = 0x1F
    EDID_CUSTOM_TABLE_SECOND = 0x20
    EDID_CUSTOM_TABLE_FIRST = 0x21
    EDID_AUDIO_FLAGS = 0x22
    EDID_BT2020 = 0x23
    EDID_YUV = 0x24
    EDID_3D = 0x25
    EDID_HDR = 0x26
    EDID_DOLBY_VISION = 0x27
    HDR_CUSTOM = 0x28
    HDR_DISABLE = 0x29
    AVI_CUSTOM = 0x2A
    AVI_DISABLE = 0x2B
    VSI_CUSTOM = 0x2C
    VSI_DISABLE = 0x2D
    AUTOPRESET_4K30 = 0x2E
    AUTOPRESET_4K60 = 0x2F
    AUTOPRESET_4K60_HDR = 0x30
    LOGO_LED = 0x32
    OLED = 0x33
    OLED_REVERSE = 0x34
    OLED_ROTATE = 0x35
    OLED_FADE_VALUE = 0x36
    OLED_MENU_PAGE = 0x37
    CEC = 0x38
    CEC_LA = 0x39
    HTPC_MODE = 0x3A
    HOT_PLUG = 0x3E
    FACTORY_RESET = 0x3F
    BAUD_RATE = 0x42
    ARC_HBR = 0x43
    AUTO_SCALE_NO_UPSCALE = 0x44


class AnswerFault(enum.IntEnum):
    """What the virtual unit does to a planned answer (``unit.fault_answer``)."""

    NO_ANSWER = 1  # carried out, answer lost
    SHORT_ANSWER = 2  # only the first bytes arrive
    WRONG_ECHO = 3  # byte 0 of the answer arrives inverted


class BridgeOperation(enum.IntEnum):
    """The bridge library's operations by ordinal (``unit.fail_next``)."""

    GET_NUM_DEVICES = 1
    GET_PRODUCT_STRING = 2
    OPEN = 3
    CLOSE = 4
    READ = 6
    WRITE = 7
    FLUSH_BUFFERS = 9
    SET_TIMEOUTS = 10
    GET_TIMEOUTS = 11
    CHECK_RX_QUEUE = 12
