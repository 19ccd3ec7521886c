// The interface appearance setting ("/Appearance" in the product settings):
// 0 same as the system, 1 light, 2 dark.
#pragma once

// The stored appearance; 0 when unset, unreadable, outside 0-2, or when the
// application object has no vendor name.
int GetAppearance();

// Stores a non-zero appearance; 0 deletes the entry. False when the value is
// outside 0-2 or could not be stored.
bool SetAppearance(int value);
