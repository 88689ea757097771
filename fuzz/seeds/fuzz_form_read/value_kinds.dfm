object Form1: TForm
  Caption = 'it''s '#65'B'
    + ' joined'
  ClientWidth = $1B
  ClientHeight = +20
  Font.Style = [fsBold, fsItalic]
  Font.Size = 9
  Visible = False
  object Image1: TImage
    Left = -3
    Width = 8
    Height = 6
    Stretch = True
    Hint = 'x'#13#10'y'
  end
  inherited Button1: TBI_basebutton [0]
    Left = 1.5e0
    Tag = ('a' 'b' 7)
  end
  object TImage
    Picture.Data = {
      07544269746D6170
      00000000}
  end
end
