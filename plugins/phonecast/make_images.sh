#!/bin/sh
# Draws Phonecast's pictures with the ffmpeg program (Debian ffmpeg) and the WenQuanYi font
# (fonts-wqy-microhei):
#
#     sh plugins/phonecast/make_images.sh
#
# rewrites images/default_img.gif, the animated picture the source shows while no phone casts
# (270 x 480, a phone outline with three dots lighting up in turn, 4 frames of 400 ms), and res/:
# the three AirPlay steps of the wizard (ios_1.png to ios_3.png, 300 x 150) and the pictures of the
# two phone-type buttons (android.png, apple.png, 120 x 120).
set -e
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# Dot n is lit in frame n (0..3 as t goes 0, 0.4, 0.8, 1.2 s); frame 3 lights none.
dot() { echo "drawbox=x=$1:y=330:w=18:h=18:color=0x5AB4FF@1:t=fill:enable='between(t,$2,$2+0.39)'"; }
ff -f lavfi -i "color=c=0x1E2430:s=270x480:r=2.5:d=1.6" -vf "\
drawbox=x=60:y=40:w=150:h=270:color=0xDDE3EA:t=6,\
drawbox=x=115:y=56:w=40:h=6:color=0xDDE3EA:t=fill,\
drawbox=x=120:y=282:w=30:h=14:color=0xDDE3EA:t=2,\
drawtext=fontfile=$font:text='手机投屏':fontcolor=0xFFFFFF:fontsize=28:x=(w-tw)/2:y=140,\
drawtext=fontfile=$font:text='扫码连接':fontcolor=0x9AA4B2:fontsize=18:x=(w-tw)/2:y=190,\
drawbox=x=87:y=330:w=18:h=18:color=0x44505F:t=fill,\
drawbox=x=126:y=330:w=18:h=18:color=0x44505F:t=fill,\
drawbox=x=165:y=330:w=18:h=18:color=0x44505F:t=fill,\
$(dot 87 0),$(dot 126 0.4),$(dot 165 0.8),\
drawtext=fontfile=$font:text='Velmar':fontcolor=0x5AB4FF:fontsize=22:x=(w-tw)/2:y=400,\
split[a][b];[a]palettegen=max_colors=32[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$here/images/default_img.gif"

step() { # n, text
  ff -f lavfi -i "color=c=0xF3F6FA:s=300x150:d=1" -frames:v 1 -vf "\
drawbox=x=20:y=15:w=70:h=120:color=0x3C4650:t=4,\
drawbox=x=28:y=30:w=54:h=86:color=0x5AB4FF:t=fill,\
drawtext=fontfile=$font:text='$1':fontcolor=0xFFFFFF:fontsize=36:x=55-tw/2:y=55,\
drawtext=fontfile=$font:text='$2':fontcolor=0x333333:fontsize=18:x=110:y=62" "$here/res/ios_$1.png"
}
step 1 '从屏幕底部上滑'
step 2 '点按屏幕镜像'
step 3 '选择本电脑'

icon() { # name, colour, text, font size
  ff -f lavfi -i "color=c=0xFFFFFF:s=120x120:d=1" -frames:v 1 -vf "\
drawbox=x=30:y=10:w=60:h=100:color=$2:t=5,\
drawtext=fontfile=$font:text='$3':fontcolor=$2:fontsize=$4:x=(w-tw)/2:y=(h-th)/2" "$here/res/$1.png"
}
icon android 0x3DDC84 Android 13
icon apple 0x555555 iOS 20
