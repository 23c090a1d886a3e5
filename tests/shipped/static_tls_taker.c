/* A library that takes most of the room the dynamic loader keeps in the
 * static TLS block for libraries loaded late, with one initial-exec
 * thread-local, as libraries that Python's ctypes loads may do. 1.5 KiB fits
 * in glibc's default surplus by itself and leaves too little for 1 KiB more. */
char* solvicTestTouchTakenBlock(void);

__attribute__((tls_model("initial-exec"))) __thread char solvicTestTakenBlock[1536];

char* solvicTestTouchTakenBlock(void) {
  solvicTestTakenBlock[0] = 1;
  return solvicTestTakenBlock;
}
