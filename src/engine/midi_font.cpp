#include "engine/midi_font.h"

#include <gst/gst.h>

#include <vector>

namespace {

constexpr const char *decoderName = "fluiddec";

// The bin that decodebin makes: fluiddec's pads, as ghosts of those of the
// decoder lent to it.
struct KeptFluidBin
{
    GstBin parent;
};

struct KeptFluidBinClass
{
    GstBinClass parent_class;
};

G_DEFINE_TYPE(KeptFluidBin, kept_fluid_bin, GST_TYPE_BIN)

void setTargets(GstElement *bin, GstElement *decoder)
{
    for (const char *name : {"sink", "src"}) {
        GstPad *ghost = gst_element_get_static_pad(bin, name);
        if (!ghost)
            continue;
        GstPad *target = decoder ? gst_element_get_static_pad(decoder, name) : nullptr;
        gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), target);
        if (target)
            gst_object_unref(target);
        gst_object_unref(ghost);
    }
}

// Taken out before the bin goes down, the decoder stays ready, its font loaded.
void giveBack(GstBin *bin)
{
    setTargets(GST_ELEMENT(bin), nullptr);
    std::vector<GstElement *> children;
    GST_OBJECT_LOCK(bin);
    for (GList *item = bin->children; item; item = item->next)
        children.push_back(GST_ELEMENT(gst_object_ref(item->data)));
    GST_OBJECT_UNLOCK(bin);
    for (GstElement *child : children) {
        gst_bin_remove(bin, child);
        gst_object_unref(child);
    }
}

bool isEmpty(GstBin *bin)
{
    GST_OBJECT_LOCK(bin);
    const bool empty = bin->numchildren == 0;
    GST_OBJECT_UNLOCK(bin);
    return empty;
}

GstStateChangeReturn changeState(GstElement *element, GstStateChange transition)
{
    // Without a decoder lent to it, decodebin goes on to the next decoder.
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && isEmpty(GST_BIN(element)))
        return GST_STATE_CHANGE_FAILURE;
    if (transition == GST_STATE_CHANGE_READY_TO_NULL)
        giveBack(GST_BIN(element));
    return GST_ELEMENT_CLASS(kept_fluid_bin_parent_class)->change_state(element, transition);
}

void kept_fluid_bin_class_init(KeptFluidBinClass *klass)
{
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Kept MIDI decoder", "Codec/Decoder/Audio",
                                          "Decodes MIDI through a fluiddec lent to it, its sound font kept loaded",
                                          "Tikalon");
    if (GstElementFactory *factory = gst_element_factory_find(decoderName)) {
        for (const GList *item = gst_element_factory_get_static_pad_templates(factory); item; item = item->next)
            gst_element_class_add_pad_template(
                element, gst_static_pad_template_get(static_cast<GstStaticPadTemplate *>(item->data)));
        gst_object_unref(factory);
    }
    element->change_state = changeState;
}

void kept_fluid_bin_init(KeptFluidBin *bin)
{
    for (GList *item = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(bin)); item; item = item->next) {
        GstPadTemplate *padTemplate = GST_PAD_TEMPLATE(item->data);
        gst_element_add_pad(GST_ELEMENT(bin),
                            gst_ghost_pad_new_no_target_from_template(padTemplate->name_template, padTemplate));
    }
}

} // namespace

void MidiFont::registerLender()
{
    GstElementFactory *decoder = gst_element_factory_find(decoderName);
    if (!decoder)
        return;
    gst_element_register(nullptr, lenderName, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(decoder)) + 1,
                         kept_fluid_bin_get_type());
    gst_object_unref(decoder);
}

MidiFont::~MidiFont()
{
    const std::lock_guard lock(m_mutex);
    if (!m_decoder)
        return;
    gst_element_set_state(m_decoder, GST_STATE_NULL);
    gst_object_unref(m_decoder);
}

void MidiFont::setUp(GstElement *element)
{
    // By its type: the factory is the registry's, and not this pipeline's to read.
    if (G_TYPE_FROM_INSTANCE(element) != kept_fluid_bin_get_type())
        return;
    const std::lock_guard lock(m_mutex);
    if (!m_decoder) {
        m_decoder = gst_element_factory_make(decoderName, nullptr);
        if (!m_decoder)
            return;
        gst_object_ref_sink(m_decoder);
    }
    // Still inside a bin that was not taken down: this play has its own.
    if (GstObject *parent = gst_object_get_parent(GST_OBJECT(m_decoder))) {
        gst_object_unref(parent);
        return;
    }
    // Made ready before it is lent: a font that does not load leaves the bin
    // empty, without a message on the bus.
    if (gst_element_set_state(m_decoder, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(m_decoder, GST_STATE_NULL);
        return;
    }
    gst_bin_add(GST_BIN(element), m_decoder);
    setTargets(element, m_decoder);
}
