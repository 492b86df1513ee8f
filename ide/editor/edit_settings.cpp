#include "editor/edit_settings.h"

EditSettings edit_settings;
