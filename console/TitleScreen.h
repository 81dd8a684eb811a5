/*
 * Draws the banner and leaves the window on rows 8 to 25.
 */
#pragma once

void ShowTitle();
