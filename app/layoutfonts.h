#pragma once

// The fonts the layout names, "Arial" and "MS Sans Serif", are Windows' own.
// Where one is missing (a Windows program run under Wine on another system),
// the toolkit takes the first font it knows, whatever that is: under Wine it
// can be a math font whose lines are four times its size, and a line edit
// that centres such a line in its 20 pixels puts the text above the field.
namespace layoutfonts {

// On Windows, names the usual look-alikes of the layout's fonts, tried in
// order where a font is missing; elsewhere the system's font configuration
// does this. Once is enough; later calls do nothing.
void addStandIns();

} // namespace layoutfonts
