/*
 * Builds the window's widgets, lays them out, connects their signals and sets the window's style.
 * The layout runs top to bottom: a brand panel, a card for choosing the screen and the media, a
 * card with the playback controls, and a closing note. Widgets that other methods need are kept in
 * members, while frames, headings and layouts stay local and live on through Qt's parent
 * ownership. Signals go either to methods of the window or through small lambdas to _core, and
 * those connections come after the widgets have their first values, so filling them in sends
 * nothing. The shortcut and drop code uses these members, so the build has to run before it.
 */
#include "app/main_window.h"

#include "app/elided_label.h"
#include "app/icon_loading.h"
#include "app/resource_path.h"
#include "app/style_sheet.h"
#include "player/player_core.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

namespace reelhome {
namespace {

// The object name is what style sheet rules can select on, so it decides the label's look, not
// just its identity. An empty name leaves the label with the plain QLabel style. The label is
// returned without a parent; the layout it is added to hands it to that layout's widget, which
// then owns it.
QLabel* named_label(const QString& text, const QString& object_name)
{
    auto* label = new QLabel(text);
    if (!object_name.isEmpty())
        label->setObjectName(object_name);
    return label;
}

// Works as named_label does, but sets the name without a check. Several buttons share a name such
// as secondary or transport, so the name stands for a look, and looking up one particular button
// by it would be ambiguous.
QPushButton* named_button(const QString& text, const QString& object_name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    return button;
}

// Shows the brand picture, or a letter when no picture could be loaded, so the panel keeps the
// same shape either way.
QLabel* brand_mark()
{
    auto* mark = new QLabel;
    mark->setObjectName(QStringLiteral("iconMark"));
    mark->setAlignment(Qt::AlignCenter);
    // The same 58 pixels are asked of the picture below; change both together, or the picture is
    // cropped or leaves a margin.
    mark->setFixedSize(58, 58);
    const QPixmap icon = brand_mark_pixmap(58);
    if (!icon.isNull()) {
        mark->setPixmap(icon);
    } else {
        // The sheet draws `mark` as a gradient tile, so the letter still
        // reads as the brand.
        mark->setText(QStringLiteral("R"));
        // Replaces the name set above, before the label has a parent, so the window's style rules
        // meet just the final name.
        mark->setObjectName(QStringLiteral("mark"));
    }
    return mark;
}

}  // namespace

// Call it once, before anything that touches the widget members: _install_shortcuts sets tooltips
// on the buttons made here, and eventFilter reads device_combo. _core is used inside the lambdas
// alone, so it is not needed while building but must be valid by the time a connected signal
// arrives.
void MainWindow::_build_ui()
{
    // Has no parent until setCentralWidget at the end of this method. Until then the panels gather
    // under it, and the window takes the whole tree over in one step.
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(34, 30, 34, 30);
    layout->setSpacing(18);

    auto* brand = new QFrame;
    brand->setObjectName(QStringLiteral("brandPanel"));
    auto* brand_layout = new QHBoxLayout(brand);
    brand_layout->setContentsMargins(22, 19, 22, 19);
    brand_layout->setSpacing(16);
    brand_layout->addWidget(brand_mark());
    // Made without a parent, unlike the layouts given a frame in their constructor; addLayout
    // attaches it to the row and passes on ownership. The other nested rows work the same way.
    auto* brand_copy = new QVBoxLayout;
    brand_copy->setSpacing(3);
    brand_copy->addWidget(named_label(QStringLiteral("Reelhome"), QStringLiteral("title")));
    brand_copy->addWidget(
        named_label(QStringLiteral("Your cinema. Your screen. No subscription."), QStringLiteral("subtitle")));
    // Stretch 1 gives the text the spare width, which pushes the pill to the right edge.
    brand_layout->addLayout(brand_copy, 1);
    brand_layout->addWidget(named_label(QStringLiteral("PRIVATE & LOCAL"), QStringLiteral("pill")), 0, Qt::AlignTop);
    layout->addWidget(brand);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(22, 20, 22, 22);
    card_layout->setSpacing(13);

    auto* destination_header = new QHBoxLayout;
    QLabel* destination_heading = named_label(QStringLiteral("01  CHOOSE YOUR SCREEN"), QStringLiteral("sectionLabel"));
    destination_header->addWidget(destination_heading);
    destination_header->addStretch(1);
    destination_header->addWidget(named_label(QStringLiteral("Same Wi\u2011Fi required"), QString()));
    card_layout->addLayout(destination_header);

    auto* device_row = new QHBoxLayout;
    device_row->setSpacing(10);
    device_combo = new QComboBox;
    // Qt's own interface for the list stays, so assistive tools see its
    // entries and the chosen one as its value. On Linux and macOS Qt names a
    // combo box by its current entry and leaves what it is for to the label
    // that names it, the heading as its buddy; elsewhere the accessible name
    // is read.
    device_combo->setAccessibleName(QStringLiteral("Cast device"));
    destination_heading->setBuddy(device_combo);
    // The first entry added to an empty combo box becomes the current one, so this text shows at
    // once.
    device_combo->addItem(QStringLiteral("Searching for TVs\u2026"));
    device_row->addWidget(device_combo, 1);
    refresh_button = named_button(QStringLiteral("Refresh"), QStringLiteral("secondary"));
    device_row->addWidget(refresh_button);
    card_layout->addLayout(device_row);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    card_layout->addWidget(divider);

    card_layout->addWidget(named_label(QStringLiteral("02  ADD MEDIA"), QStringLiteral("sectionLabel")));
    card_layout->addWidget(named_label(QStringLiteral("MOVIE"), QStringLiteral("fieldLabel")));

    auto* movie_row = new QHBoxLayout;
    movie_row->setSpacing(12);
    movie_button = named_button(QStringLiteral("Choose movie\u2026"), QStringLiteral("secondary"));
    movie_row->addWidget(movie_button);
    movie_label = new ElidedLabel(QStringLiteral("No movie selected"));
    movie_label->setObjectName(QStringLiteral("fileLabel"));
    movie_row->addWidget(movie_label, 1);
    card_layout->addLayout(movie_row);

    // The movies that follow the chosen one, in the order they will play.
    up_next_label = named_label(QStringLiteral("UP NEXT"), QStringLiteral("fieldLabel"));
    card_layout->addWidget(up_next_label);
    auto* queue_row = new QHBoxLayout;
    queue_row->setSpacing(10);
    up_next = new QListWidget;
    up_next->setObjectName(QStringLiteral("upNext"));
    up_next->setAccessibleName(QStringLiteral("Up next"));
    up_next_label->setBuddy(up_next);
    // About 96 pixels at most; a longer queue scrolls inside the list instead of pushing the
    // controls down.
    up_next->setMaximumHeight(96);
    queue_row->addWidget(up_next, 1);
    remove_button = named_button(QStringLiteral("Remove"), QStringLiteral("ghost"));
    remove_button->setAccessibleName(QStringLiteral("Remove from Up next"));
    queue_row->addWidget(remove_button, 0, Qt::AlignTop);
    card_layout->addLayout(queue_row);
    // Heading, list and button start hidden as a group, and hidden widgets take no room in the
    // layout. Code that shows the queue has to show the three together.
    up_next_label->hide();
    up_next->hide();
    remove_button->hide();

    card_layout->addWidget(named_label(QStringLiteral("SUBTITLES"), QStringLiteral("fieldLabel")));

    auto* subtitle_row = new QHBoxLayout;
    subtitle_row->setSpacing(10);
    subtitle_button = named_button(QStringLiteral("Choose subtitles\u2026"), QStringLiteral("secondary"));
    subtitle_row->addWidget(subtitle_button);
    clear_subtitle_button = named_button(QStringLiteral("Clear"), QStringLiteral("ghost"));
    subtitle_row->addWidget(clear_subtitle_button);
    subtitle_label = new ElidedLabel(QStringLiteral("Optional \u2014 matching .srt files are detected automatically"));
    subtitle_label->setObjectName(QStringLiteral("fileLabel"));
    subtitle_row->addWidget(subtitle_label, 1);
    card_layout->addLayout(subtitle_row);

    // Each combo box has its label as buddy, so a screen reader names it
    // (Qt 6.4 on Linux announces a combo box by its current entry).
    auto* tracks = new QGridLayout;
    tracks->setHorizontalSpacing(10);
    tracks->setVerticalSpacing(10);
    auto* track_label = named_label(QStringLiteral("Subtitle track"), QStringLiteral("fieldLabel"));
    subtitle_track_combo = new QComboBox;
    // Must stay row 0: the handler connected below reads row 0 as no subtitles, whatever data the
    // row holds.
    subtitle_track_combo->addItem(QStringLiteral("Off"));
    subtitle_track_combo->setAccessibleName(QStringLiteral("Subtitle track"));
    // Width follows the minimum length set next rather than the longest entry, so a long track
    // name cannot widen the window.
    subtitle_track_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    subtitle_track_combo->setMinimumContentsLength(18);
    track_label->setBuddy(subtitle_track_combo);
    auto* delay_label = named_label(QStringLiteral("Subtitle delay"), QStringLiteral("fieldLabel"));
    subtitle_delay_box = new QDoubleSpinBox;
    // Values outside are clamped and stepping does not wrap: one step up from 59.8 stops at 60.0.
    subtitle_delay_box->setRange(-60.0, 60.0);
    subtitle_delay_box->setSingleStep(0.5);
    // One decimal is enough to hold the 0.5 step exactly. A finer step, such as 0.25, would need
    // more decimals here or be rounded.
    subtitle_delay_box->setDecimals(1);
    subtitle_delay_box->setSuffix(QStringLiteral(" s"));
    subtitle_delay_box->setAccessibleName(QStringLiteral("Subtitle delay"));
    subtitle_delay_box->setToolTip(QStringLiteral("Positive shows the subtitles later"));
    // The style sheet leaves a spin box's own arrows unreadable; these say
    // what a step does. Arrow keys, Page Up/Down and the wheel still step.
    subtitle_delay_box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    subtitle_delay_box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    delay_label->setBuddy(subtitle_delay_box);
    earlier_button = named_button(QStringLiteral("\u2212"), QStringLiteral("step"));
    earlier_button->setAccessibleName(QStringLiteral("Subtitles earlier"));
    earlier_button->setToolTip(QStringLiteral("Subtitles half a second earlier"));
    later_button = named_button(QStringLiteral("+"), QStringLiteral("step"));
    later_button->setAccessibleName(QStringLiteral("Subtitles later"));
    later_button->setToolTip(QStringLiteral("Subtitles half a second later"));
    // The buttons change the spin box and nothing else; its valueChanged signal then carries the
    // new delay to _core. Two clicks on later from 0.0 give 0.5, then 1.0. At a limit the value
    // stays the same, so no signal follows.
    connect(earlier_button, &QPushButton::clicked, subtitle_delay_box, &QDoubleSpinBox::stepDown);
    connect(later_button, &QPushButton::clicked, subtitle_delay_box, &QDoubleSpinBox::stepUp);
    auto* delay_row = new QHBoxLayout;
    delay_row->setSpacing(4);
    delay_row->addWidget(earlier_button);
    delay_row->addWidget(subtitle_delay_box, 1);
    delay_row->addWidget(later_button);
    auto* size_label = named_label(QStringLiteral("Subtitle size"), QStringLiteral("fieldLabel"));
    subtitle_size_combo = new QComboBox;
    // The row number is cast straight to SubtitleSize below, from 0 for Small to 3 for Huge, so
    // the order here must match the enum's.
    subtitle_size_combo->addItems(
        {QStringLiteral("Small"), QStringLiteral("Normal"), QStringLiteral("Large"), QStringLiteral("Huge")});
    subtitle_size_combo->setAccessibleName(QStringLiteral("Subtitle size"));
    size_label->setBuddy(subtitle_size_combo);
    auto* style_label = named_label(QStringLiteral("Subtitle style"), QStringLiteral("fieldLabel"));
    subtitle_style_combo = new QComboBox;
    // Also cast by row number, here to SubtitleStyle: Outline is 0, Shadow 1, Box 2.
    subtitle_style_combo->addItems({QStringLiteral("Outline"), QStringLiteral("Shadow"), QStringLiteral("Box")});
    subtitle_style_combo->setAccessibleName(QStringLiteral("Subtitle style"));
    style_label->setBuddy(subtitle_style_combo);
    auto* sound_label = named_label(QStringLiteral("Sound track"), QStringLiteral("fieldLabel"));
    sound_track_combo = new QComboBox;
    sound_track_combo->setAccessibleName(QStringLiteral("Sound track"));
    sound_track_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sound_track_combo->setMinimumContentsLength(18);
    // Shown while no row is current, which is the state of this still empty list.
    sound_track_combo->setPlaceholderText(QStringLiteral("As in the movie"));
    sound_track_combo->setEnabled(false);
    sound_label->setBuddy(sound_track_combo);
    tracks->addWidget(track_label, 0, 0);
    tracks->addWidget(subtitle_track_combo, 0, 1);
    tracks->addWidget(delay_label, 0, 2);
    tracks->addLayout(delay_row, 0, 3);
    tracks->addWidget(size_label, 1, 0);
    tracks->addWidget(subtitle_size_combo, 1, 1);
    tracks->addWidget(style_label, 1, 2);
    tracks->addWidget(subtitle_style_combo, 1, 3);
    tracks->addWidget(sound_label, 2, 0);
    // Spans columns 1 to 3, so the sound list is as wide as the three cells above it.
    tracks->addWidget(sound_track_combo, 2, 1, 1, 3);
    tracks->setColumnStretch(1, 1);
    card_layout->addLayout(tracks);

    remember_box = new QCheckBox(QStringLiteral("Remember where I stopped"));
    card_layout->addWidget(remember_box);

    auto* cast_row = new QHBoxLayout;
    cast_row->setSpacing(10);
    cast_button = named_button(QStringLiteral("Cast movie"), QStringLiteral("primary"));
    cast_row->addWidget(cast_button, 1);
    stop_button = named_button(QStringLiteral("Stop"), QStringLiteral("stop"));
    // Starts disabled, so it cannot be clicked before other code enables it.
    stop_button->setEnabled(false);
    cast_row->addWidget(stop_button);
    start_over_button = named_button(QStringLiteral("Start over"), QStringLiteral("secondary"));
    start_over_button->hide();
    cast_row->addWidget(start_over_button);
    card_layout->addLayout(cast_row);
    layout->addWidget(card);

    auto* controls = new QFrame;
    controls->setObjectName(QStringLiteral("card"));
    auto* controls_layout = new QVBoxLayout(controls);
    controls_layout->setContentsMargins(22, 18, 22, 20);
    controls_layout->setSpacing(13);
    controls_layout->addWidget(named_label(QStringLiteral("NOW PLAYING"), QStringLiteral("sectionLabel")));
    status_label = named_label(QStringLiteral("Ready"), QStringLiteral("status"));
    controls_layout->addWidget(status_label);

    auto* progress_row = new QHBoxLayout;
    current_label = new QLabel(QStringLiteral("0:00"));
    progress_row->addWidget(current_label);
    progress = new QSlider(Qt::Horizontal);
    progress->setRange(0, 1000);
    progress->setValue(0);
    progress_row->addWidget(progress, 1);
    duration_label = new QLabel(QStringLiteral("0:00"));
    progress_row->addWidget(duration_label);
    controls_layout->addLayout(progress_row);

    auto* playback_row = new QHBoxLayout;
    previous_button = named_button(QStringLiteral("Previous"), QStringLiteral("transport"));
    previous_button->setEnabled(false);
    playback_row->addWidget(previous_button);
    // The amount is written out three times: in this text, in the tooltip set by
    // _install_shortcuts and in the seek connected below. The same holds for the 30 seconds
    // forward.
    back_button = named_button(QStringLiteral("\u221215 s"), QStringLiteral("transport"));
    playback_row->addWidget(back_button);
    play_button = named_button(QStringLiteral("Pause"), QStringLiteral("transportPrimary"));
    playback_row->addWidget(play_button);
    forward_button = named_button(QStringLiteral("+30 s"), QStringLiteral("transport"));
    playback_row->addWidget(forward_button);
    next_button = named_button(QStringLiteral("Next"), QStringLiteral("transport"));
    next_button->setEnabled(false);
    playback_row->addWidget(next_button);
    playback_row->addSpacing(24);
    playback_row->addWidget(new QLabel(QStringLiteral("Volume")));
    volume = new QSlider(Qt::Horizontal);
    volume->setRange(0, 100);
    volume->setValue(50);
    volume->setMaximumWidth(180);
    playback_row->addWidget(volume);
    controls_layout->addLayout(playback_row);
    layout->addWidget(controls);

    // Takes the spare height of a tall window, so the cards stay at the top and the note at the
    // bottom.
    layout->addStretch(1);

    auto* note = named_label(
        QStringLiteral("Reelhome streams directly across your local network. Your movie never leaves your home."),
        QStringLiteral("note"));
    // Without wrapping, this long sentence would set the minimum width of the window.
    note->setWordWrap(true);
    layout->addWidget(note);

    connect(refresh_button, &QPushButton::clicked, this, &MainWindow::refresh_devices);
    connect(movie_button, &QPushButton::clicked, this, &MainWindow::choose_movie);
    connect(subtitle_button, &QPushButton::clicked, this, &MainWindow::choose_subtitle);
    connect(clear_subtitle_button, &QPushButton::clicked, this, &MainWindow::clear_subtitle);
    connect(cast_button, &QPushButton::clicked, this, &MainWindow::start_casting);
    connect(stop_button, &QPushButton::clicked, this, &MainWindow::stop_casting);
    // The press and release signals come from the user holding the handle, not from setValue, so
    // code can move the slider without starting a seek.
    connect(progress, &QSlider::sliderPressed, this, &MainWindow::_drag_started);
    connect(progress, &QSlider::sliderReleased, this, &MainWindow::_drag_finished);
    // The lambda drops the checked flag that clicked carries and supplies the distance instead;
    // negative means back. The Left key ends up here too, as the event filter clicks this button.
    connect(back_button, &QPushButton::clicked, this, [this] { seek_relative(Seconds(-15)); });
    connect(play_button, &QPushButton::clicked, this, &MainWindow::toggle_playback);
    connect(forward_button, &QPushButton::clicked, this, [this] { seek_relative(Seconds(30)); });
    // Acts on release, so one drag sends one volume instead of each value passed on the way.
    connect(volume, &QSlider::sliderReleased, this, &MainWindow::_volume_released);
    connect(previous_button, &QPushButton::clicked, this, [this] { _core->previous(); });
    connect(next_button, &QPushButton::clicked, this, [this] { _core->next(); });
    connect(start_over_button, &QPushButton::clicked, this, [this] { _core->start_over(); });
    connect(remove_button, &QPushButton::clicked, this, &MainWindow::_remove_selected);
    // toggled also fires when code changes the box with setChecked, so that reaches _core as well
    // unless signals are blocked.
    connect(remember_box, &QCheckBox::toggled, this, [this](bool on) { _core->set_remember_positions(on); });
    // Every change of the value acts: arrows, typing, assistive tools.
    const auto send_look = [this] {
        // Sends size and style together whichever box changed, as a look is set as a whole. Rows 2
        // and 1, for instance, give Large with Shadow.
        _core->set_subtitle_look(SubtitleLook{static_cast<SubtitleSize>(subtitle_size_combo->currentIndex()),
                                              static_cast<SubtitleStyle>(subtitle_style_combo->currentIndex())});
    };
    connect(subtitle_size_combo, &QComboBox::currentIndexChanged, this, send_look);
    connect(subtitle_style_combo, &QComboBox::currentIndexChanged, this, send_look);
    // Clearing the list reports row -1, whose data is invalid, so nothing is sent. Adding Off to
    // the emptied list then reports row 0, which turns the subtitles off unless signals are
    // blocked during the refill.
    connect(subtitle_track_combo, &QComboBox::currentIndexChanged, this, [this](int row) {
        // Row 0 is Off; the movie's tracks follow, then the streams of
        // pictures, which cannot be chosen.
        const QVariant track = subtitle_track_combo->itemData(row);
        // The track number comes from the row's data, not its position: row 1 holding 4 chooses
        // track 4. A row without data sends nothing.
        if (row == 0)
            _core->choose_subtitle(std::nullopt);
        else if (track.isValid())
            _core->choose_subtitle(track.toInt());
    });
    // With Qt's default keyboard tracking the signal comes while typing, so entering 12 over the
    // old value sends 1 and then 12.
    connect(subtitle_delay_box, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { _core->set_subtitle_delay(Seconds(seconds)); });
    // Here the row itself is the number sent, unlike the subtitle list, so the entries must be in
    // the order _core counts its sounds. Row -1 means an empty list or no choice, and is skipped.
    connect(sound_track_combo, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row >= 0)
            _core->choose_sound(row);
    });

    // Screen readers name a button by its text; these have none of their own.
    progress->setAccessibleName(QStringLiteral("Position"));
    volume->setAccessibleName(QStringLiteral("Volume"));

    // The window now owns root and, through it, the widgets placed above, so none of them is
    // deleted by hand.
    setCentralWidget(root);
}

// The sheet set on the window reaches its child widgets too, which is how the object names given
// in _build_ui take effect.
void MainWindow::_style_ui()
{
    setStyleSheet(window_style_sheet());
    QPalette palette = this->palette();
    // Changes a copy, which does nothing until setPalette hands it back. Covering all colour
    // groups keeps the selection orange when the window is inactive, too.
    palette.setColor(QPalette::All, QPalette::Highlight, QColor(QStringLiteral("#ff7a16")));
    setPalette(palette);
}

}  // namespace reelhome
