// The server's resource texts in every language: control texts by their English form, strings by id.
#include "camext/resource_texts.h"

#include <array>

namespace camext {

namespace {

using Texts = std::array<const char16_t*, kLanguageCount>;

// English, German, French, Dutch, Spanish, Chinese (Taiwan), Chinese (PRC), Japanese.
const Texts kControlTexts[] = {
    {u"Flickerless image", u"Flimmerfreies Bild", u"Image sans scintillement", u"Flikkervrij beeld",
     u"Imagen sin parpadeo", u"無閃爍影像", u"无闪烁图像", u"ちらつき防止"},
    {u"On", u"Ein", u"Oui", u"Aan", u"Sí", u"開", u"开", u"オン"},
    {u"Off", u"Aus", u"Non", u"Uit", u"No", u"關", u"关", u"オフ"},
    {u"Region", u"Region", u"Région", u"Regio", u"Región", u"地區", u"地区", u"地域"},
    {u"Face tracking", u"Gesichtsverfolgung", u"Suivi du visage", u"Gezicht volgen", u"Seguimiento facial",
     u"臉部追蹤", u"脸部追踪", u"顔追跡"},
    {u"Digital zoom", u"Digitaler Zoom", u"Zoom numérique", u"Digitale zoom", u"Zoom digital", u"數位變焦",
     u"数码变焦", u"デジタルズーム"},
    {u"Level", u"Stufe", u"Niveau", u"Niveau", u"Nivel", u"等級", u"等级", u"レベル"},
    {u"1", u"1", u"1", u"1", u"1", u"1", u"1", u"1"},
    {u"4.5", u"4,5", u"4,5", u"4,5", u"4,5", u"4.5", u"4.5", u"4.5"},
    {u"8", u"8", u"8", u"8", u"8", u"8", u"8", u"8"},
    {u"Picture enhancer", u"Bildverbesserung", u"Amélioration d'image", u"Beeldverbetering",
     u"Mejora de imagen", u"影像增強", u"图像增强", u"画質補正"},
    {u"Vividra demo mode", u"Vividra-Demomodus", u"Mode démo Vividra", u"Vividra-demomodus",
     u"Modo demo Vividra", u"Vividra 示範模式", u"Vividra 演示模式", u"Vividra デモモード"},
    {u"Full automatic control", u"Vollautomatik", u"Contrôle automatique", u"Volautomatisch",
     u"Control automático", u"全自動控制", u"全自动控制", u"全自動制御"},
    {u"Frame rate", u"Bildrate", u"Images/s", u"Beeldsnelheid", u"Velocidad", u"影格速率", u"帧速率",
     u"フレームレート"},
    {u"Defaults", u"Vorgaben", u"Défauts", u"Standaard", u"Valores", u"預設值", u"默认值", u"既定値"},
    {u"Reset", u"Zurücks.", u"Réinit.", u"Herstel", u"Reinic.", u"重設", u"重置", u"リセット"},
    {u"Restore", u"Laden", u"Rétablir", u"Laden", u"Restaurar", u"還原", u"恢复", u"復元"},
    {u"Save", u"Speichern", u"Enreg.", u"Opslaan", u"Guardar", u"儲存", u"保存", u"保存"},
    {u"Auto Exposure", u"Autobelichtung", u"Exposition auto", u"Auto belichting", u"Exposición auto",
     u"自動曝光", u"自动曝光", u"自動露出"},
    {u"Shutter Speed", u"Verschlusszeit", u"Obturateur", u"Sluitertijd", u"Obturador", u"快門速度",
     u"快门速度", u"シャッター速度"},
    {u"Gain", u"Verstärkung", u"Gain", u"Versterking", u"Ganancia", u"增益", u"增益", u"ゲイン"},
    {u"Auto White Balance", u"Autom. Weißabgleich", u"Balance des blancs", u"Auto witbalans",
     u"Balance de blancos", u"自動白平衡", u"自动白平衡", u"オートホワイトバランス"},
    {u"Indoor", u"Innen", u"Dedans", u"Binnen", u"Interior", u"室內", u"室内", u"屋内"},
    {u"Outdoor", u"Außen", u"Dehors", u"Buiten", u"Exterior", u"室外", u"室外", u"屋外"},
    {u"Fluorescense", u"Neonlicht", u"Fluorescent", u"TL-licht", u"Fluorescente", u"日光燈", u"日光灯",
     u"蛍光灯"},
    {u"Red", u"Rot", u"Rouge", u"Rood", u"Rojo", u"紅", u"红", u"赤"},
    {u"Blue", u"Blau", u"Bleu", u"Blauw", u"Azul", u"藍", u"蓝", u"青"},
    {u"Brightness", u"Helligkeit", u"Luminosité", u"Helderheid", u"Brillo", u"亮度", u"亮度", u"明るさ"},
    {u"Contrast", u"Kontrast", u"Contraste", u"Contrast", u"Contraste", u"對比", u"对比度", u"コントラスト"},
    {u"Gamma", u"Gamma", u"Gamma", u"Gamma", u"Gamma", u"伽瑪", u"伽玛", u"ガンマ"},
    {u"Saturation", u"Sättigung", u"Saturation", u"Verzadiging", u"Saturación", u"飽和度", u"饱和度",
     u"彩度"},
    {u"Black && White", u"Schwarzweiß", u"Noir && blanc", u"Zwart-wit", u"Blanco y negro", u"黑白", u"黑白",
     u"白黒"},
    {u"Backlight compensation", u"Gegenlichtausgleich", u"Contre-jour", u"Tegenlichtcompensatie",
     u"Compensación contraluz", u"背光補償", u"背光补偿", u"逆光補正"},
    {u"Mirror", u"Spiegeln", u"Miroir", u"Spiegelen", u"Espejo", u"鏡像", u"镜像", u"ミラー"},
    {u"Microphone volume", u"Mikrofonlautstärke", u"Volume du microphone", u"Microfoonvolume",
     u"Volumen del micrófono", u"麥克風音量", u"麦克风音量", u"マイク音量"},
    {u"Audio Format: 44100 Hz, 16 bits, Stereo, CD quality",
     u"Audioformat: 44100 Hz, 16 Bit, Stereo, CD-Qualität",
     u"Format audio : 44100 Hz, 16 bits, stéréo, qualité CD",
     u"Audio-indeling: 44100 Hz, 16 bits, stereo, CD-kwaliteit",
     u"Formato de audio: 44100 Hz, 16 bits, estéreo, calidad de CD",
     u"音訊格式: 44100 Hz, 16 位元, 立體聲, CD 音質", u"音频格式: 44100 Hz, 16 位, 立体声, CD 音质",
     u"オーディオ形式: 44100 Hz, 16 ビット, ステレオ, CD 品質"},
    {u"Volume level wizard", u"Lautstärke-Assistent", u"Assistant de volume", u"Volumewizard",
     u"Asistente de volumen", u"音量精靈", u"音量向导", u"音量ウィザード"},
    {u"Start", u"Start", u"Démarrer", u"Start", u"Iniciar", u"開始", u"开始", u"開始"},
    {u"Message", u"Meldung", u"Message", u"Bericht", u"Mensaje", u"訊息", u"消息", u"メッセージ"},
    {u"Mute", u"Stumm", u"Muet", u"Dempen", u"Silencio", u"靜音", u"静音", u"ミュート"},
};

// Ties a string id to its eight translations. The control texts above need no such id because
// their English form is the key, while these strings are asked for by number through StringText.
struct StringRow {
    // The key that StringText compares. It has to be unique in the table, since the search stops
    // at the first row with a matching id and a second row with the same id would never be
    // reached.
    UINT id;
    // Indexed by position in kLanguages, so the column order here and the order there must change
    // together. A row with too few texts still compiles and leaves null pointers in its last
    // columns; a row with too many does not compile.
    Texts texts;
};

// Rows are found by their id and not by their position, so the gaps in the numbering (3 is
// followed by 20, 25 by 32) cost nothing and a new row may go anywhere. Long texts are split into
// adjacent literals, which the compiler joins without adding anything, so each piece has to carry
// its own space at the break. StringIds reports the ids in the order of these rows.
const StringRow kStrings[] = {
    {1, {u"General", u"Allgemein", u"Général", u"Algemeen", u"General", u"一般", u"常规", u"全般"}},
    {2, {u"Picture", u"Bild", u"Image", u"Beeld", u"Imagen", u"影像", u"图像", u"画像"}},
    {3, {u"Audio", u"Audio", u"Audio", u"Audio", u"Audio", u"音訊", u"音频", u"オーディオ"}},
    {20,
     {u"Camera communication", u"Kamerakommunikation", u"Communication avec la caméra", u"Cameracommunicatie",
      u"Comunicación con la cámara", u"攝影機通訊", u"摄像头通信", u"カメラとの通信"}},
    {21,
     {u"Can not search for device, system enumerator failed. No property pages can be displayed.",
      u"Gerätesuche nicht möglich, die Systemaufzählung ist fehlgeschlagen. Es können keine "
      u"Eigenschaftsseiten "
      u"angezeigt werden.",
      u"Recherche de périphérique impossible, l'énumérateur système a échoué. Aucune page de propriétés ne "
      u"peut "
      u"être affichée.",
      u"Kan niet naar het apparaat zoeken, de systeemenumerator is mislukt. Er kunnen geen "
      u"eigenschappenpagina's worden weergegeven.",
      u"No se puede buscar el dispositivo, falló el enumerador del sistema. No se pueden mostrar las páginas "
      u"de "
      u"propiedades.",
      u"無法搜尋裝置，系統列舉程式失敗。無法顯示內容頁面。",
      u"无法搜索设备，系统枚举器失败。无法显示属性页。",
      u"デバイスを検索できません。システム列挙子が失敗しました。プロパティ ページを表示できません。"}},
    {22,
     {u"Can not search for device, AudioDevice enumerator failed. No audio functions are available.",
      u"Gerätesuche nicht möglich, die Aufzählung der Audiogeräte ist fehlgeschlagen. Es sind keine "
      u"Audiofunktionen verfügbar.",
      u"Recherche de périphérique impossible, l'énumérateur audio a échoué. Aucune fonction audio n'est "
      u"disponible.",
      u"Kan niet naar het apparaat zoeken, de audio-enumerator is mislukt. Er zijn geen audiofuncties "
      u"beschikbaar.",
      u"No se puede buscar el dispositivo, falló el enumerador de audio. No hay funciones de audio "
      u"disponibles.",
      u"無法搜尋裝置，音訊裝置列舉程式失敗。無法使用音訊功能。",
      u"无法搜索设备，音频设备枚举器失败。音频功能不可用。",
      u"デバイスを検索できません。オーディオ "
      u"デバイス列挙子が失敗しました。オーディオ機能は使用できません。"}},
    {23,
     {u"Can not read device property record. No property pages can be displayed.",
      u"Die Geräteeigenschaften können nicht gelesen werden. Es können keine Eigenschaftsseiten angezeigt "
      u"werden.",
      u"Impossible de lire les propriétés du périphérique. Aucune page de propriétés ne peut être affichée.",
      u"Kan de apparaateigenschappen niet lezen. Er kunnen geen eigenschappenpagina's worden weergegeven.",
      u"No se pueden leer las propiedades del dispositivo. No se pueden mostrar las páginas de propiedades.",
      u"無法讀取裝置內容記錄。無法顯示內容頁面。", u"无法读取设备属性记录。无法显示属性页。",
      u"デバイスのプロパティを読み取れません。プロパティ ページを表示できません。"}},
    {24,
     {u"Can not read device's name. No property pages can be displayed.",
      u"Der Gerätename kann nicht gelesen werden. Es können keine Eigenschaftsseiten angezeigt werden.",
      u"Impossible de lire le nom du périphérique. Aucune page de propriétés ne peut être affichée.",
      u"Kan de apparaatnaam niet lezen. Er kunnen geen eigenschappenpagina's worden weergegeven.",
      u"No se puede leer el nombre del dispositivo. No se pueden mostrar las páginas de propiedades.",
      u"無法讀取裝置名稱。無法顯示內容頁面。", u"无法读取设备名称。无法显示属性页。",
      u"デバイス名を読み取れません。プロパティ ページを表示できません。"}},
    {25,
     {u"Can not get pointer to device. No property pages can be displayed.",
      u"Kein Zugriff auf das Gerät. Es können keine Eigenschaftsseiten angezeigt werden.",
      u"Impossible d'accéder au périphérique. Aucune page de propriétés ne peut être affichée.",
      u"Geen toegang tot het apparaat. Er kunnen geen eigenschappenpagina's worden weergegeven.",
      u"No se puede acceder al dispositivo. No se pueden mostrar las páginas de propiedades.",
      u"無法取得裝置。無法顯示內容頁面。", u"无法获取设备。无法显示属性页。",
      u"デバイスにアクセスできません。プロパティ ページを表示できません。"}},
    {32,
     {u"Press start to help you set-up microphone volume.",
      u"Drücken Sie auf Start, um die Mikrofonlautstärke einzustellen.",
      u"Appuyez sur Démarrer pour régler le volume du microphone.",
      u"Druk op Start om het microfoonvolume in te stellen.",
      u"Pulse Iniciar para ajustar el volumen del micrófono.", u"按「開始」以協助您設定麥克風音量。",
      u"按“开始”以帮助您设置麦克风音量。", u"[開始] を押すとマイクの音量を設定できます。"}},
    {33,
     {u"You can speak now !", u"Sie können jetzt sprechen!", u"Vous pouvez parler maintenant !",
      u"U kunt nu spreken!", u"¡Ya puede hablar!", u"您現在可以說話了！", u"您现在可以说话了！",
      u"話してください！"}},
    {34,
     {u"The Volume wizard could not be started. Another application is using your microphone.",
      u"Der Lautstärke-Assistent konnte nicht gestartet werden. Eine andere Anwendung verwendet Ihr "
      u"Mikrofon.",
      u"L'assistant de volume n'a pas pu démarrer. Une autre application utilise votre microphone.",
      u"De volumewizard kon niet worden gestart. Een andere toepassing gebruikt uw microfoon.",
      u"No se pudo iniciar el asistente de volumen. Otra aplicación está usando el micrófono.",
      u"無法啟動音量精靈。另一個應用程式正在使用您的麥克風。",
      u"无法启动音量向导。另一个应用程序正在使用您的麦克风。",
      u"音量ウィザードを開始できませんでした。別のアプリケーションがマイクを使用しています。"}},
    {35,
     {u"The Volume wizard can not produce audio on your computer. Please set the volume manually.",
      u"Der Lautstärke-Assistent kann auf Ihrem Computer keinen Ton erzeugen. Bitte stellen Sie die "
      u"Lautstärke von Hand ein.",
      u"L'assistant de volume ne peut pas produire de son sur votre ordinateur. Réglez le volume "
      u"manuellement.",
      u"De volumewizard kan geen geluid produceren op uw computer. Stel het volume handmatig in.",
      u"El asistente de volumen no puede reproducir sonido en su equipo. Ajuste el volumen manualmente.",
      u"音量精靈無法在您的電腦上產生聲音。請手動設定音量。",
      u"音量向导无法在您的计算机上产生声音。请手动设置音量。",
      u"音量ウィザードはこのコンピューターで音声を出力できません。音量を手動で設定してください。"}},
    {36,
     {u"The Volume wizard can not find your microphone. Is your camera properly installed ?",
      u"Der Lautstärke-Assistent findet Ihr Mikrofon nicht. Ist Ihre Kamera richtig installiert?",
      u"L'assistant de volume ne trouve pas votre microphone. Votre caméra est-elle correctement installée ?",
      u"De volumewizard kan uw microfoon niet vinden. Is uw camera correct geïnstalleerd?",
      u"El asistente de volumen no encuentra el micrófono. ¿Está la cámara instalada correctamente?",
      u"音量精靈找不到您的麥克風。您的攝影機是否已正確安裝？",
      u"音量向导找不到您的麦克风。您的摄像头是否已正确安装？",
      u"音量ウィザードがマイクを見つけられません。カメラは正しくインストールされていますか？"}},
    {40,
     {u"Telephone quality", u"Telefonqualität", u"Qualité téléphone", u"Telefoonkwaliteit",
      u"Calidad telefónica", u"電話音質", u"电话音质", u"電話品質"}},
    {41,
     {u"Radio quality", u"Radioqualität", u"Qualité radio", u"Radiokwaliteit", u"Calidad de radio",
      u"廣播音質", u"广播音质", u"ラジオ品質"}},
    {42,
     {u"CD quality", u"CD-Qualität", u"Qualité CD", u"CD-kwaliteit", u"Calidad de CD", u"CD 音質", u"CD 音质",
      u"CD 品質"}},
    {45, {u"Start", u"Start", u"Démarrer", u"Start", u"Iniciar", u"開始", u"开始", u"開始"}},
    {46, {u"Cancel", u"Abbrechen", u"Annuler", u"Annuleren", u"Cancelar", u"取消", u"取消", u"キャンセル"}},
};

}  // namespace

// Turns a Windows language id into a column of the text tables. It goes through kLanguages up to
// twice, first for the whole id and then for the primary language only, and it cannot fail: the
// result is always below kLanguageCount, so callers may index with it unchecked.
size_t LanguageIndex(LANGID language) {
    // The exact pass has to finish before the looser one starts. Chinese (PRC), 2052, and Chinese
    // (Taiwan), 1028, share a primary language and Taiwan comes first in the list, so a single
    // pass with the loose test would give 2052 column 5 instead of its own column 6.
    for (size_t i = 0; i < kLanguageCount; ++i)
        if (kLanguages[i] == language) return i;
    // The low ten bits of a language id hold the primary language and the bits above them the
    // regional variant. Austrian German, 3079, gives 7 after masking, as does 1031, so it gets
    // column 1. British English, 2057, gives 9, as does 1033, and gets column 0. Where two entries
    // share a primary language the earlier one wins, so a Chinese variant that is not listed
    // itself gets column 5.
    for (size_t i = 0; i < kLanguageCount; ++i)
        if ((kLanguages[i] & 0x3FF) == (language & 0x3FF)) return i;
    // A language with no relative in the list, such as Russian, 1049, ends here with column 0.
    // This relies on English staying the first entry of kLanguages.
    return 0;
}

// Looks a control's text up by its English wording, comparing characters and not pointers, so the
// caller's string may come from anywhere. The result points to a literal of the table: it stays
// valid for the life of the program and must not be freed. MakeItem uses this for each captioned
// control while the dialog templates are built.
const char16_t* TranslateText(std::u16string_view english, size_t language) {
    // Rejects an index beyond the last column before a row is read, because operator[] of
    // std::array does not check its range. Null therefore means either a bad index or an unknown
    // text, and the caller cannot tell which.
    if (language >= kLanguageCount) return nullptr;
    // The match is exact in case, spacing and punctuation. A dialog row must spell its caption
    // just as column 0 does, including the doubled ampersand in "Black && White" and the spelling
    // "Fluorescense"; changing only one of the two places loses the translations of that control.
    // For language 0 the found row simply returns its own key.
    for (const Texts& t : kControlTexts)
        if (english == t[0]) return t[language];
    // Null instead of the English text leaves the choice to the caller. MakeItem then keeps the
    // row's own wording, which is how captions without a row here, such as "L" and "R" on the
    // Audio dialog, appear the same in each language.
    return nullptr;
}

// Finds a string by id with a linear search and returns the pointer held in the table, which the
// caller must not free. For example, id 20 with language 1 gives "Kamerakommunikation".
// LoadModuleStringW is the caller that supplies the language of the current thread.
const char16_t* StringText(UINT id, size_t language) {
    // The same guard as in TranslateText: the index is checked once here, so that the column
    // access below stays inside the row.
    if (language >= kLanguageCount) return nullptr;
    // Compares the stored ids instead of using the id as an index, because the numbering has gaps;
    // id 20 is the fourth row.
    for (const StringRow& s : kStrings)
        if (s.id == id) return s.texts[language];
    // Reached for an id in one of the gaps, such as 4. LoadModuleStringW depends on this null to
    // return an empty string.
    return nullptr;
}

// Gives the ids without their texts, in table order: 1, 2, 3, 20 and so on up to 46. The span owns
// nothing and refers to an array that lives until the program ends, so callers may keep it.
std::span<const UINT> StringIds() {
    // The array has to be static, since the returned span only points at it and would dangle if it
    // were an ordinary local. The lambda runs once, on the first call, and the language makes
    // threads that arrive during that call wait until the array is complete.
    static const auto ids = [] {
        // The size is taken from kStrings itself, so adding or removing a row there needs no
        // change here.
        std::array<UINT, std::size(kStrings)> a{};
        // The ids are copied out because in kStrings they are separated by the texts of each row,
        // while a span needs its elements next to each other.
        for (size_t i = 0; i < a.size(); ++i) a[i] = kStrings[i].id;
        return a;
    }();
    return ids;
}

}  // namespace camext
