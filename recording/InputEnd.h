// Whether a file being read may still grow: a recording that another boardctl record is writing,
// followed as it grows. Its readers then take only rows that have their line end, and keep a
// row not yet ended for later.
#pragma once

enum class TInputEnd { Final, MayGrow };
