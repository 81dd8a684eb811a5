/*
 * Writes the image in memory to the target path by way of a temporary file.
 */
#pragma once

void WriteTarget();
