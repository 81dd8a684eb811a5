#pragma once

void ReadSource();
// Frees the FileImage, if one is held, by releasing the pool to HeapMark.
void ReleaseImage();
