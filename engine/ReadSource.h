#pragma once

void ReadSource();
// Frees the image in memory, if one is held, by releasing the pool to HeapMark.
void ReleaseImage();
