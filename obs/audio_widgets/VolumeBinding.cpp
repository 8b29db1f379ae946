/*
 * Connects one source to a libobs fader (cubic) and volume meter (log) and to its mute signal, and
 * keeps a 0..100 slider in step with the fader. Callbacks from libobs threads only queue slot
 * calls by name with copied values, so all work runs on the UI thread. Slider moves set the
 * fader's deflection; fader changes move the slider back with its signals blocked, so the two do
 * not feed each other. The destructor removes every callback before destroying the fader and
 * meter.
 */
#include "VolumeBinding.h"

#include <QSlider>
#include <QStyle>

#include <util/platform.h>

#include "SliderAbsoluteSetStyle.h"

VolumeBinding::VolumeBinding(OBSSource source_, QSlider* slider_)
    : source(std::move(source_)),
      slider(slider_),
      obs_fader(obs_fader_create(OBS_FADER_CUBIC)),
      obs_volmeter(obs_volmeter_create(OBS_FADER_LOG)) {
  // 0..100 maps to deflection 0..1 in ShowFader and OnSliderChanged.
  slider->setMinimum(0);
  slider->setMaximum(100);

  obs_fader_add_callback(obs_fader, OBSVolumeChanged, this);
  obs_volmeter_add_callback(obs_volmeter, OBSVolumeLevel, this);
  signal_handler_connect(obs_source_get_signal_handler(source), "mute", OBSVolumeMuted, this);
  connect(slider, &QSlider::valueChanged, this, &VolumeBinding::OnSliderChanged);

  obs_fader_attach_source(obs_fader, source);
  obs_volmeter_attach_source(obs_volmeter, source);

  // Built from the current style's name: a proxy owns the style it wraps,
  // and the slider's current style is the application's.
  auto* style = new SliderAbsoluteSetStyle(slider->style()->objectName());
  // setStyle does not take ownership; parenting to the slider deletes the style with it.
  style->setParent(slider);
  slider->setStyle(style);

  // Places the slider at the fader's current deflection.
  ShowFader();
}

VolumeBinding::~VolumeBinding() {
  // Callbacks are removed before the objects are destroyed, so none can reach a deleted binding.
  obs_fader_remove_callback(obs_fader, OBSVolumeChanged, this);
  obs_volmeter_remove_callback(obs_volmeter, OBSVolumeLevel, this);
  signal_handler_disconnect(obs_source_get_signal_handler(source), "mute", OBSVolumeMuted, this);
  obs_fader_destroy(obs_fader);
  obs_volmeter_destroy(obs_volmeter);
}

QString VolumeBinding::DbText() const {
  // One decimal, for example "-3.0 dB".
  return QString::number(obs_fader_get_db(obs_fader), 'f', 1).append(" dB");
}

void VolumeBinding::OBSVolumeChanged(void* param, float) {
  // The dB value is ignored; the slot rereads the fader on the UI thread.
  QMetaObject::invokeMethod(static_cast<VolumeBinding*>(param), "OnFaderChanged");
}

void VolumeBinding::OBSVolumeLevel(void* data, const float magnitude[MAX_AUDIO_CHANNELS],
                                   const float peak[MAX_AUDIO_CHANNELS], const float*) {
  auto* binding = static_cast<VolumeBinding*>(data);
  // libobs reports per-channel dBFS without the mute state.
  const MeterLevels::Levels l = binding->levels.Update(magnitude, peak, os_gettime_ns());
  const bool muted = obs_source_muted(binding->source);
  QMetaObject::invokeMethod(binding, "OnLevels", Q_ARG(float, l.magnitude), Q_ARG(float, l.level),
                            Q_ARG(float, l.peak), Q_ARG(bool, muted));
}

void VolumeBinding::OBSVolumeMuted(void* data, calldata_t* calldata) {
  const bool muted = calldata_bool(calldata, "muted");
  QMetaObject::invokeMethod(static_cast<VolumeBinding*>(data), "OnMuted", Q_ARG(bool, muted));
}

void VolumeBinding::ShowFader() {
  slider->blockSignals(true);
  // Deflection 0.756 gives 75. Blocked signals keep setValue from reaching OnSliderChanged, which
  // would set the fader back to the rounded value.
  slider->setValue(int(obs_fader_get_deflection(obs_fader) * 100.0f));
  slider->blockSignals(false);
}

void VolumeBinding::OnFaderChanged() {
  ShowFader();
  emit FaderChanged();
}

void VolumeBinding::OnLevels(float magnitude, float peak, float peakHold, bool muted) {
  // A muted source reports all zeros.
  if (muted) emit LevelsChanged(0.0f, 0.0f, 0.0f);
  else emit LevelsChanged(magnitude, peak, peakHold);
}

void VolumeBinding::OnMuted(bool muted) { emit MuteChanged(muted); }

void VolumeBinding::OnSliderChanged(int value) {
  // Value 75 gives deflection 0.75; FaderChanged lets the dB text follow at once.
  obs_fader_set_deflection(obs_fader, float(value) * 0.01f);
  emit FaderChanged();
}
