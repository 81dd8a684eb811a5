#pragma once

void CreateTarget();
void WriteTarget();
