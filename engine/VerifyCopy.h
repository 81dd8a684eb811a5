#pragma once

// With --verify: reads the copy just written (the closed file TargetFile is
// bound to) back from its disk and compares it with the image. CopyVerified is 1 when it matched or when no read-back
// was asked for, 0 when it differed or could not be read.
void VerifyCopy();
