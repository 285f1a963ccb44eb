// Variable description writers of the dictionary (being written).
#include "spss/QOVSPSS.h"

#include <stdexcept>

void TQOVSPSSVarList::WriteDescriptions(const std::string&) const { throw std::logic_error("not yet"); }
void TQOVSPSSVarList::WriteSyntax(const std::string&, const std::string&) const { throw std::logic_error("not yet"); }
