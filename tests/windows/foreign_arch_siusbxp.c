/* A library built for the other Windows processor (32-bit in a 64-bit build
 * and the converse), placed where the bridge library is looked for: the
 * loader must name the mismatch rather than call it "not found". */
__declspec(dllexport) int foreignArchitecture(void) { return 0; }
