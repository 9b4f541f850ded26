// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The camctl developers

#pragma once

// Prints the table of the device's controls with the items of its menus.
void list_controls();
