// What the ordinal-only stand-in bridge library's model unit answers, for the
// test programs that check it.
#pragma once

// The version reader's data window (18 bytes).
inline constexpr unsigned char kStandinVersion[18] = {'S', 'T', 'A', 'N', 'D', '-', 'I', 'N', ' ',
                                                      'V', '1', '.', '0', 0,   0,   0,   0,   0x5A};
