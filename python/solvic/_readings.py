"""What the unit tells: its version, status blocks, info-frames and EDIDs,
each a read request whose answer has a fixed size."""

from __future__ import annotations

from typing import Callable, Union

from . import _checks
from ._core import _Core


VERSION_SIZE = 18
STATUS_SIZE = 62
AUDIO_STATUS_SIZE = 31
INFOFRAME_SIZE = 31
AVI_INFOFRAME_SIZE = 17
EDID_SIZE = 256


def _reader(export: str, size: int, what: str) -> Callable[[_Core], bytes]:
    def method(self: _Core) -> bytes:
        return self._read(export, size)

    method.__doc__ = (
        f"Reads {what}: sends one read request through {export}() and returns the "
        f"{size} bytes of the answer. Raises SolvicError when the request fails."
    )
    return method


class _Readings(_Core):
    """The read requests: version, status blocks, info-frames and EDIDs."""

    version = _reader("getSolvicVersion", VERSION_SIZE, "the firmware version (NUL-padded text)")
    status = _reader("getSolvicStatus", STATUS_SIZE, "the general status block")
    status_rx0 = _reader("getStatusRx0", STATUS_SIZE, "the status of receiver port Rx0")
    status_rx1 = _reader("getStatusRx1", STATUS_SIZE, "the status of receiver port Rx1")
    status_rx0_audio = _reader("getStatusRx0Audio", AUDIO_STATUS_SIZE, "the audio status of Rx0")
    status_rx1_audio = _reader("getStatusRx1Audio", AUDIO_STATUS_SIZE, "the audio status of Rx1")
    status_tx0 = _reader("getStatusTx0", STATUS_SIZE, "the status of transmitter port Tx0")
    status_tx1 = _reader("getStatusTx1", STATUS_SIZE, "the status of transmitter port Tx1")
    status_tx0_sink = _reader("getStatusTx0Sink", STATUS_SIZE, "the status of the sink on Tx0")
    status_tx1_sink = _reader("getStatusTx1Sink", STATUS_SIZE, "the status of the sink on Tx1")
    spd_infoframe = _reader("getSpdInfoFrame", INFOFRAME_SIZE, "the SPD info-frame")
    avi_infoframe = _reader("getAviInfoFrame", AVI_INFOFRAME_SIZE, "the AVI info-frame")
    audio_infoframe = _reader("getAudInfoFrame", INFOFRAME_SIZE, "the audio info-frame")
    hdr_infoframe = _reader("getHdrInfoFrame", INFOFRAME_SIZE, "the HDR info-frame")
    hvs_infoframe = _reader("getHvsInfoFrame", INFOFRAME_SIZE, "the HDMI vendor-specific info-frame")
    vsi_infoframe = _reader("getVsiInfoFrame", INFOFRAME_SIZE, "the vendor-specific info-frame")

    # ---- EDIDs ---------------------------------------------------------------

    def edid_tx(self, which: Union[int, bool]) -> bytes:
        """Reads transmitter-side EDID ``which`` (0 or 1): a selection, then 16
        block reads after a 300 ms pause (getEdidTx()). Returns 256 bytes."""
        return self._read("getEdidTx", EDID_SIZE, bool(_checks.switch("which", which)))

    def edid_rx(self, which: Union[int, bool]) -> bytes:
        """Reads receiver-side EDID ``which`` (0 or 1), as :meth:`edid_tx`
        (getEdidRx()). Returns 256 bytes."""
        return self._read("getEdidRx", EDID_SIZE, bool(_checks.switch("which", which)))
