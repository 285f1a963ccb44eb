#pragma once
// Copyable model objects and owning object lists.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// Trace hook that every unit's shutdown calls with its name; does nothing.
void DebugTrace(std::string_view text, int level);

// Root of every object an object list can hold.
class TObject {
public:
  virtual ~TObject() = default;
};

// A model object that can copy itself keeping its exact class.
class TQOVObject : public TObject {
public:
  // The virtual copy constructor: a new object of this object's class copying it.
  virtual std::unique_ptr<TQOVObject> CreateFrom() const = 0;
};

// Ordered list of object references; an owning list deletes its objects.
class TQOVObjectList : public TObject {
public:
  explicit TQOVObjectList(bool ownsObjects = true) : OwnsObjects(ownsObjects) {}
  TQOVObjectList(const TQOVObjectList&) = delete;
  TQOVObjectList& operator=(const TQOVObjectList&) = delete;
  ~TQOVObjectList() override;

  // A new list of this list's class holding deep copies of the entries.
  virtual std::unique_ptr<TQOVObjectList> CreateFrom() const;
  // Appends copies of the source's entries (the list keeps its own entries):
  // TQOVObject and TQOVObjectList entries are copied with their own class,
  // entries of any other class are left out; a non-owning list shares them.
  void AppendCopiesFrom(const TQOVObjectList& source);

  // Deletes every entry equal to item and, when owning, frees item once
  // (only when the list held it).
  void RemoveAll(TObject* item);

  std::size_t Count() const { return items_.size(); }
  TObject* Get(std::size_t index) const;  // throws std::out_of_range
  void Add(TObject* item) { items_.push_back(item); }
  void Add(std::unique_ptr<TObject> item) { items_.push_back(item.release()); }
  void Delete(std::size_t index);  // frees the entry when owning
  void Clear();
  void SetCapacity(std::size_t n) { items_.reserve(n); }

  bool OwnsObjects;

protected:
  // Makes an empty list of the same class; descendants override it so that
  // CreateFrom keeps the class.
  virtual std::unique_ptr<TQOVObjectList> NewEmpty() const;

  std::vector<TObject*> items_;
};

// Typed view over an owning list of T.
template <class T>
class TQOVTypedList : public TQOVObjectList {
public:
  using TQOVObjectList::TQOVObjectList;
  T* Items(std::size_t index) const { return static_cast<T*>(Get(index)); }
  T* operator[](std::size_t index) const { return static_cast<T*>(items_[index]); }
  using TQOVObjectList::Add;
  // Takes an entry of the list's own class.
  void Add(std::unique_ptr<T> item) { TQOVObjectList::Add(std::unique_ptr<TObject>(std::move(item))); }
};

// A deep copy of an object or a list, typed as the source's static class:
// CreateFrom keeps the exact class, so the copy is one.
template <class T>
std::unique_ptr<T> CopyOf(const T& source) {
  return std::unique_ptr<T>(static_cast<T*>(source.CreateFrom().release()));
}

// Runs a function when the scope ends, however it ends.
template <class F>
class TQOVScopeExit {
public:
  explicit TQOVScopeExit(F fn) : Fn_(std::move(fn)) {}
  ~TQOVScopeExit() { Fn_(); }
  TQOVScopeExit(const TQOVScopeExit&) = delete;
  TQOVScopeExit& operator=(const TQOVScopeExit&) = delete;

private:
  F Fn_;
};
