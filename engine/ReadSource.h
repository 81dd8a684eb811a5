#pragma once

void ReadSource();
