/*
 * Implements the object lists. Get throws std::out_of_range for any bad index, and Delete, Clear
 * and the destructor free entries only when OwnsObjects is set. CreateFrom keeps a list's class by
 * asking the virtual NewEmpty for the empty list and then filling it through AppendCopiesFrom.
 */
#include "foundation/QOVClasses.h"

#include <stdexcept>

void DebugTrace(std::string_view, int) {}

TQOVObjectList::~TQOVObjectList() { Clear(); }

TObject* TQOVObjectList::Get(std::size_t index) const {
  if (index >= items_.size()) throw std::out_of_range("List index out of bounds");
  return items_[index];
}

void TQOVObjectList::Delete(std::size_t index) {
  TObject* item = Get(index);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  if (OwnsObjects) delete item;
}

// The entries are swapped out first, so the list is already empty while their destructors run.
void TQOVObjectList::Clear() {
  std::vector<TObject*> old;
  old.swap(items_);
  if (OwnsObjects)
    for (TObject* item : old) delete item;
}

std::unique_ptr<TQOVObjectList> TQOVObjectList::NewEmpty() const {
  return std::make_unique<TQOVObjectList>(OwnsObjects);
}

std::unique_ptr<TQOVObjectList> TQOVObjectList::CreateFrom() const {
  auto copy = NewEmpty();
  // Set again because an override of NewEmpty may not pass the flag on.
  copy->OwnsObjects = OwnsObjects;
  copy->AppendCopiesFrom(*this);
  return copy;
}

void TQOVObjectList::AppendCopiesFrom(const TQOVObjectList& source) {
  items_.reserve(items_.size() + source.items_.size());
  for (TObject* entry : source.items_) {
    if (!OwnsObjects) {
      items_.push_back(entry);
    } else if (auto* obj = dynamic_cast<TQOVObject*>(entry)) {
      items_.push_back(obj->CreateFrom().release());
    } else if (auto* list = dynamic_cast<TQOVObjectList*>(entry)) {
      items_.push_back(list->CreateFrom().release());
    }
  }
}

void TQOVObjectList::RemoveAll(TObject* item) {
  const bool owns = OwnsObjects;
  OwnsObjects = false;
  bool found = false;
  // Walks backwards so each erase leaves the indexes still to visit in place; all duplicates are
  // erased before the single delete, so item is freed once.
  for (std::size_t i = items_.size(); i-- > 0;)
    if (items_[i] == item) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
    }
  OwnsObjects = owns;
  // Only what the list held is its to free; an object it never held belongs to someone else.
  if (owns && found) delete item;
}
