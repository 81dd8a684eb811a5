#pragma once

void PromptSource();
void CheckSourcePath();
