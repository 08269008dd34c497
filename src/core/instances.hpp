// The toolkit's instance internals: an instance's own __dict__ entries past
// its class's descriptors, what its class finds along the MRO, whether the
// __dict__ alone decides a name, who holds a value, and sequences read in
// place. For the few classes whose hot paths or fields need them (the
// component, the rectangle, the layer sprite); included only where used,
// outside the precompiled header.
#pragma once

#include "core/druv.hpp"

namespace druv {

// -- fields' values in the instance __dict__ -------------------------------------
//
// For a data descriptor's own bodies (a field, see classes.hpp), which keep
// their value in the instance __dict__ under the field's name: the
// instance's own entries, read and written past the class's descriptors.
// Asking for the __dict__ makes it where the instance kept its attributes
// beside itself until now, as vars() does.

// The instance __dict__'s entry for `name`; null when there is none (or the
// instance has no __dict__).
DRUV_API object own_value(handle self, handle name);
DRUV_API void set_own_value(handle self, handle name, handle value);
// Sets each of `names` (n of them, in order) to the matching item of
// `values` in the instance __dict__, as set_own_value one by one does (a
// name the __dict__ holds keeps its place): for a constructor that sets
// many attributes where the class leaves them all to the __dict__ or to
// its own fields. `defaults` are the values most constructions give
// (immutable ones: None, a bool, a small int); an instance whose __dict__
// is still empty and unshared takes a copy of a __dict__ of its class
// holding them (one step where each set is a lookup), and only its values
// that are other objects are then set.
DRUV_API void fill_own_values(handle self, const handle *names, std::size_t n, const handle *values,
                              const handle *defaults);
// setattr(self, names[i], values[i]) for each of the n names in turn: for
// a constructor that sets many attributes one by one.
DRUV_API void set_each(handle self, const handle *names, const handle *values, std::size_t n);
// A dict's entry for `key` (a str), or a null object; dict[key] = value.
// For a run of reads and writes of a __dict__ the caller holds (from
// instance_dict) through which no code runs.
DRUV_API object dict_entry(handle dict, handle key);
DRUV_API void set_dict_entry(handle dict, handle key, handle value);
// Where the entry of one name was found last in the dicts a caller reads
// again and again (the instance __dict__s of one class, filled alike): a
// place of PyDict_Next's to look first. Any place is safe to start from;
// the entry there is taken only when its key is the name itself.
struct EntryHint {
    Py_ssize_t at = 0;
};
// dict_entry, looking first where `hint` says and keeping where it found
// the entry otherwise.
namespace detail {
DRUV_API object dict_entry_found(handle dict, handle key, EntryHint &hint);
}
inline object dict_entry(handle dict, handle key, EntryHint &hint) {
    PyObject *k, *v;
    Py_ssize_t at = hint.at;
    if (PyDict_Next(dict.ptr(), &at, &k, &v) && k == key.ptr()) return borrow(v);
    return detail::dict_entry_found(dict, key, hint);
}
// Removes the entry; false when there was none.
DRUV_API bool drop_own_value(handle self, handle name);
// A stand-in a field keeps in the __dict__ for a value it makes later
// (direct_field, classes.hpp): it holds `record`, what making the value
// needs (a tuple, whose items held_only_under counts). Only the
// field's own bodies meet it: every way to the __dict__ goes through fields
// that make the value first.
DRUV_API object deferred(handle record);
// The record of a deferred value; a null object for any other value (and
// for a null handle).
DRUV_API object deferred_record(handle value);
// The instance __dict__ itself, as object.__dict__ gives it;
// set_instance_dict replaces it (a null handle deletes, which the
// interpreter refuses).
DRUV_API object instance_dict(handle self);
DRUV_API void set_instance_dict(handle self, handle dict);
// Whether the value of `self`'s __dict__ under names[0] is reached only
// through `names` of `self` (strs): every reference to it is the
// __dict__'s entry under one of them or an item of a deferred value's
// record under one of them, no weak reference to it exists, and no one
// else holds the __dict__. The rule is written and counted in one place
// (instances.cpp); the caller holds no reference to the value while it
// asks. False where there is no such entry.
DRUV_API bool held_only_under(handle self, std::initializer_list<handle> names);
// The AttributeError the interpreter raises for an instance without `name`.
[[noreturn]] DRUV_API void raise_no_attribute(handle self, handle name);

// -- classes ---------------------------------------------------------------------

// What the class of `self` finds for `name` along its MRO, as attribute
// lookup finds it (borrowed, valid while the class keeps it); a null
// handle for nothing.
DRUV_API handle class_attribute(handle self, handle name);
// The same for the class `cls` itself; a null handle for what is no class.
DRUV_API handle class_lookup(handle cls, handle name);
// Whether the instance __dict__ alone decides `name` on `self` (its class
// has no data descriptor of that name and looks attributes up the generic
// way): own_value then reads what getattr would.
DRUV_API bool dict_decides(handle self, handle name);
// The same for each of `names` (count of them).
DRUV_API bool dict_decides_all(handle self, const handle *names, std::size_t count);
// Whether the class of `self` looks attributes up and sets them the
// generic way: no __getattribute__, __getattr__, __setattr__ or
// __delattr__ of its own.
DRUV_API bool generic_attributes(handle self);
// Whether `cls` is a class made at run time (a class statement, a heap
// type), which a host may have put in the place of a library's own.
DRUV_API bool is_heap_type(handle cls);

// -- sequences read in place -------------------------------------------------------

// The items of a list or tuple read in place from its own item array, with
// no reference taken and none of the items touched: for comparing
// identities over long sequences in a stretch of C++ that runs no Python
// code. The view is invalid once the sequence changes or goes.
class ItemView {
public:
    std::size_t size() const { return size_; }
    handle operator[](std::size_t i) const { return items_[i]; }

private:
    PyObject *const *items_ = nullptr;
    std::size_t size_ = 0;
    ItemView(PyObject *const *items, std::size_t size) : items_(items), size_(size) {}
    friend DRUV_API std::optional<ItemView> borrowed_items(handle sequence);
};
// The view of a list or tuple (a subclass too, unless it iterates in a way
// of its own); nothing for any other object.
DRUV_API std::optional<ItemView> borrowed_items(handle sequence);

// Whether, for each of `objects`, the instance __dict__ alone decides
// `name` and holds there the same object as the matching item of `values`
// (as long as `objects`): a check over many objects that takes no
// reference and, where the dicts' keys are strs, runs no Python code.
DRUV_API bool own_values_are(const ItemView &objects, const ItemView &values, handle name);

}  // namespace druv
