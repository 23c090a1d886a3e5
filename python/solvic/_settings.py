"""The unit's settings: one method for each set-parameter request, most of them
made from two factories (a 0/1 switch and a value of one byte)."""

from __future__ import annotations

from typing import Any, Callable, Union

from . import _checks
from ._core import _Core
from .enums import Parameter



def _switch_setting(export: str, parameter: Parameter, what: str) -> Callable[[_Core, Any], None]:
    def method(self: _Core, on: Union[bool, int]) -> None:
        self._call(export, _checks.switch("on", on))

    method.__doc__ = (
        f"Switches {what} on (True) or off (False): sends the set-parameter request "
        f"10 04 E0 {parameter.value:02X} 01/00 through {export}(). "
        "Raises SolvicError when the unit does not acknowledge it."
    )
    return method


def _value_setting(
    export: str, parameter: Parameter, what: str, high: int = 0xFF, sent: str = "as one byte"
) -> Callable[[_Core, Any], None]:
    def method(self: _Core, value: int) -> None:
        self._call(export, _checks.integer("value", value, 0, high))

    method.__doc__ = (
        f"Sets {what} (0 to {high}): sends the set-parameter request "
        f"10 04 E0 {parameter.value:02X} <value> through {export}(), the value {sent}. "
        "Raises SolvicError when the unit does not acknowledge it."
    )
    return method


class _Settings(_Core):
    """The unit's settings: one set-parameter request each (the custom EDID table two)."""

    set_edid_mode = _value_setting("setEdidMode", Parameter.EDID_MODE, "the EDID mode")
    set_edid_algo = _value_setting("setEdidAlgo", Parameter.EDID_ALGO, "the EDID algorithm")
    set_edid_audio_flags = _value_setting(
        "setEdidAudioFlags", Parameter.EDID_AUDIO_FLAGS, "the EDID audio flags"
    )
    set_edid_bt2020 = _switch_setting("setEdidBt2020", Parameter.EDID_BT2020, "BT.2020 in the EDID")
    set_edid_yuv = _switch_setting("setEdidYuv", Parameter.EDID_YUV, "YUV in the EDID")
    set_edid_3d = _switch_setting("setEdid3d", Parameter.EDID_3D, "3D in the EDID")
    set_edid_hdr = _value_setting("setEdidHdr", Parameter.EDID_HDR, "the EDID's HDR10 option")
    set_input_port = _value_setting("setInputPort", Parameter.INPUT_PORT, "the input port")
    set_auto_switch = _switch_setting("setAutoSwitch", Parameter.AUTO_SWITCH, "automatic input switching")
    set_auto_switch_prio = _switch_setting(
        "setAutoSwitchPrio", Parameter.AUTO_SWITCH_PRIO, "the automatic switching priority"
    )
    set_hdcp_level = _value_setting(
        "setHdcpLevel", Parameter.HDCP_LEVEL, "the HDCP level (the library refuses 1)"
    )
    set_htpc_mode = _switch_setting("setHtpcMode", Parameter.HTPC_MODE, "the HTPC mode")
    set_scale = _value_setting("setScale", Parameter.SCALE, "the scaling mode")
    set_autopreset_4k30 = _value_setting(
        "setAutoPreset4k30", Parameter.AUTOPRESET_4K30, "the automatic 4K30 preset", 3,
        "mapped by the library to the unit's byte (8 0 3 2)",
    )  # fmt: skip
    set_autopreset_4k60 = _value_setting(
        "setAutoPreset4k60", Parameter.AUTOPRESET_4K60, "the automatic 4K60 preset", 3,
        "mapped by the library to the unit's byte (8 4 6 7)",
    )  # fmt: skip
    set_autopreset_4k60_hdr = _value_setting(
        "setAutoPreset4k60Hdr", Parameter.AUTOPRESET_4K60_HDR, "the automatic 4K60 HDR preset", 4,
        "mapped by the library to the unit's byte (8 4 5 6 7)",
    )  # fmt: skip
    set_auto_scale_no_upscale = _switch_setting(
        "setAutoScaleNoUpscale", Parameter.AUTO_SCALE_NO_UPSCALE, "'no upscaling' of the automatic scaler"
    )
    set_hdr_custom = _switch_setting("setHdrCustom", Parameter.HDR_CUSTOM, "the custom HDR info-frame")
    set_hdr_disable = _switch_setting("setHdrDisable", Parameter.HDR_DISABLE, "'HDR info-frame disabled'")
    set_avi_custom = _switch_setting("setAviCustom", Parameter.AVI_CUSTOM, "the custom AVI info-frame")
    set_avi_disable = _switch_setting("setAviDisable", Parameter.AVI_DISABLE, "'AVI info-frame disabled'")
    set_vsi_custom = _switch_setting("setVsiCustom", Parameter.VSI_CUSTOM, "the custom VSI info-frame")
    set_vsi_disable = _switch_setting("setVsiDisable", Parameter.VSI_DISABLE, "'VSI info-frame disabled'")
    set_logo_led = _switch_setting("setLogoLed", Parameter.LOGO_LED, "the logo LED")
    set_oled = _switch_setting("setOled", Parameter.OLED, "the OLED panel")
    set_oled_reverse = _switch_setting("setOledReverse", Parameter.OLED_REVERSE, "reversed OLED colours")
    set_oled_rotate = _switch_setting("setOledRotate", Parameter.OLED_ROTATE, "the rotated OLED panel")
    set_oled_fade_value = _value_setting("setOledFadeValue", Parameter.OLED_FADE_VALUE, "the OLED fade value")
    set_oled_menu_page = _value_setting("setOledMenuPage", Parameter.OLED_MENU_PAGE, "the OLED menu page")
    set_cec = _switch_setting("setCec", Parameter.CEC, "CEC")
    set_cec_la = _value_setting("setCecLa", Parameter.CEC_LA, "the CEC logical address")
    set_baud_rate = _value_setting("setBaudRate", Parameter.BAUD_RATE, "the serial baud rate")
    set_arc_hbr = _switch_setting("setArcHbr", Parameter.ARC_HBR, "ARC HBR audio")
    set_factory_reset = _value_setting(
        "setFactoryReset", Parameter.FACTORY_RESET, "a factory reset of the given level"
    )

    def set_edid_custom_table(self, first: int, second: int) -> None:
        """Chooses the custom EDID table: sends id 21 with ``first``, then id 20 with
        ``second`` (both sent even when the first fails), through
        setEdidCustomTable(). Raises SolvicError unless both are acknowledged."""
        self._call("setEdidCustomTable", _checks.byte("first", first), _checks.byte("second", second))

    def set_edid_dolby_vision(
        self, first: Union[bool, int], second: Union[bool, int], third: Union[bool, int]
    ) -> None:
        """Sets the three Dolby Vision switches of the EDID: sends id 27 with the
        byte third << 2 | second << 1 | first, through setEdidDolbyVision()."""
        self._call(
            "setEdidDolbyVision",
            _checks.switch("first", first),
            _checks.switch("second", second),
            _checks.switch("third", third),
        )

    def set_hot_plug(self) -> None:
        """Sends a hot-plug pulse: id 3E with the value 1, through setHotPlug()."""
        self._call("setHotPlug")
