// A support file that reaches up into the views. The wrong_include_fails_to_compile test
// compiles it with the views' include flags, where it must compile (the probe itself is
// sound), and with support's, where the second include must not be found.
#include "support/text.h"
#include "views/state.h"

int main() {
    return 0;
}
