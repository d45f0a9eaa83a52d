// The composition root of the fixture tree.
#pragma once
void wire();
