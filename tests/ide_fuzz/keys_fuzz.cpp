// Arbitrary terminal bytes through the key decoder: every answer must consume what it says it
// does, a final decode never asks for more, and a whole stream is always used up.
#include <cstdio>
#include <cstdlib>

#include "platform/keys.h"

static void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  for (int final = 0; final < 2; ++final) {
    size_t at = 0;
    while (at < size) {
      KeyDecode d = decode_key(data + at, size - at, final != 0);
      if (d.result == KeyParse::need_more) {
        check(!final, "a final decode asked for more bytes");
        // More bytes could come; what is there would be settled by the final decode.
        KeyDecode settled = decode_key(data + at, size - at, true);
        check(settled.result != KeyParse::need_more, "the settled decode asked for more");
        d = settled;
      }
      check(d.length > 0, "an answer consumed nothing");
      check(static_cast<size_t>(d.length) <= size - at, "an answer consumed more than there was");
      if (d.result == KeyParse::not_key) check(d.word == 0, "not a key but a word");
      at += static_cast<size_t>(d.length);
    }
  }
  return 0;
}
