// Save and Save as: the whole text to the file being edited, or to a name asked for, through the
// same path as the command "w" (line ends kept, the write refused over a file cut on loading).
#pragma once

// Writes the text to file_name. 0 with ":Saved: %s" pending, -1 with the write's message.
int save_text();
// Asks for a name (pre-filled with file_name) and writes the text there; on success the name
// becomes file_name. 0 saved, -1 failed or cancelled.
int save_as();
