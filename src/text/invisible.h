// The characters that show nothing and may steer how the text around them
// shows, which a file name must not hold.
#pragma once

namespace sorvik {

// Unicode's controls (Cc), its format characters (Cf: marks, joiners,
// U+FEFF, the bidirectional embeddings, overrides and isolates) and every
// other bidirectional control (Bidi_Control), as ICU has them when the
// program is built.
bool isInvisibleControl(char32_t c);

}  // namespace sorvik
