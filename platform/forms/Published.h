#pragma once
// The program relies on this to bind TFORM1's Button1 and OnClick to TForm1's members by name.
// Each form class lists its published field and methods once, next to its definition.

#include <string_view>
#include <type_traits>
#include <vector>

class TObject;
class TForm;
class TComponent;

namespace forms {

// The one class of component a form description may create (TButton::ClassName()).
inline constexpr std::string_view kButtonClassName = "TButton";

// A component field the description may create an object for.
struct PublishedField {
    std::string_view name;
    std::string_view class_name;
    void (*bind)(TForm& form, TComponent& component);
};

// A method the description may bind an event to.
struct PublishedMethod {
    std::string_view name;
    void (*invoke)(TForm& form, TObject* sender);
};

struct ClassInfo {
    std::string_view class_name;
    std::vector<PublishedField> fields;
    std::vector<PublishedMethod> methods;
};

// Each form class specialises this next to its definition.
template <class Form>
const ClassInfo& published_members();

namespace detail {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};
}  // namespace detail

template <auto Field>
PublishedField published_field(std::string_view name) {
    using Traits = detail::MemberOf<decltype(Field)>;
    using Component = std::remove_pointer_t<typename Traits::Type>;
    return {name, Component::ClassName(), [](TForm& form, TComponent& component) {
                static_cast<typename Traits::Class&>(form).*Field = &dynamic_cast<Component&>(component);
            }};
}

template <auto Method>
PublishedMethod published_method(std::string_view name) {
    using Traits = detail::MemberOf<decltype(Method)>;
    return {name, [](TForm& form, TObject* sender) { (static_cast<typename Traits::Class&>(form).*Method)(sender); }};
}

}  // namespace forms
