#pragma once

#include "engine/core/escape.h"
#include "forms/window.h"
#include <QString>
