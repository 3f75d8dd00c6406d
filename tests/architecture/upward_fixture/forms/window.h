#pragma once

#include "engine/core/orbit.h"
