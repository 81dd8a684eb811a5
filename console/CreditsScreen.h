/*
 * Showing the credits also frees the file image held in memory.
 */
#pragma once

void ShowCredits();
