// Copying an element of one XML document into another: definitions read
// from a module's text join the caller's document this way.
#pragma once

#include "platform/xml/xml_document.h"

// A copy of `source` (an element of any document) made in `target`'s
// document and not yet placed in it: the element's name, then its child
// elements, or its text when it has none. Attributes, comments and text
// beside child elements are not copied (definitions hold none). A null node
// when any part of the copy cannot be made.
tessaly::xml::XmlNode CopyXmlElement(const tessaly::xml::XmlDocument& target,
                                     const tessaly::xml::XmlNode& source);
