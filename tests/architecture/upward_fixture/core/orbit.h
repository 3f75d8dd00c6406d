#pragma once

#include "core/escape.h"
#include "forms/window.h"
#include <QString>
